// The end of the process: the shutdown request (a flag any thread may set or read, kept with the
// chain code below so that its threads can ask for it too), the handlers for outside requests,
// and the ordered sequence that stops every service and writes the files that must survive.
// Shutdown runs on the program's main thread after the start-up thread group was joined.
#pragma once

#include "validation/shutdown.h"

// Handlers for a request from outside the process: to end it (SIGTERM, SIGINT) and to reopen the
// log (SIGHUP). Both only set a flag, so they are safe inside a signal handler.
void OnTerminateRequest();
void OnLogReopenRequest();

// Stops the RPC server, flushes the wallet, stops the network, disconnects the chain's handlers,
// stores the wallet's locator and closes the database, deletes the pid file, drops the wallet
// and the key contexts. A second call while one runs returns at once. Files are written or
// deleted only by a process that held the data directory's lock, so a refused second instance
// leaves the running one's files alone.
void Shutdown();
