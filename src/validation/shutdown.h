// The process-wide shutdown request: set by whoever finds the node must stop (a full disk, a
// fatal error, the user), watched by the start-up's timer and the long-running threads. Any
// thread may set or read it.
#pragma once

void RequestShutdown();
[[nodiscard]] bool ShutdownRequested();
