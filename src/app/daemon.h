// The node program without windows: options and configuration file, the console handlers and
// the process signals, then start-up, the wait for a shutdown request and the shutdown. Runs on
// the program's main thread.
#pragma once

// The whole program: the help text for "-?", "-h" or "--help"; else 0 after a clean shutdown
// and 1 after a failed start.
int PelmoradMain(int argc, char* argv[]);
