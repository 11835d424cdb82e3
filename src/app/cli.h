// The command-line client program: options and configuration file, then one RPC call. Runs on
// the program's main thread.
#pragma once

// The whole program: usage for "-?", "-h" or "-help", else the call's exit code.
int PelmoraCliMain(int argc, char* argv[]);
