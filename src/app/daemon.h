// The node program without windows: the help text, "-daemon" and the console handlers around
// the process steps it shares with the GUI program (node/nodeprocess.h). Runs on the program's
// main thread.
#pragma once

// The whole program: the help text for "-?", "-h" or "--help"; else 0 after a clean shutdown
// and 1 after a failed start.
int PelmoradMain(int argc, char* argv[]);
