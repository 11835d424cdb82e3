// The process around the node that pelmorad and pelmora-qt share: the file mask and the
// configuration before start-up, the process signals, start-up itself, the wait for a shutdown
// request and the shutdown. All run on the program's main thread, in the order declared.
#pragma once

#include <boost/thread/thread.hpp>

#include <string>

// Every file the node creates (log, wallet copies, peer lists) is the owner's alone (umask 077);
// fGui tells start-up whether a window is there.
void PrepareNodeProcess(bool fGui);
// After the command line: "-datadir" must name a folder (false, with the message, if not), and
// the configuration file is read when it exists; an absent one stays absent, and nothing is
// written before start-up holds the data directory's lock. A file that cannot be read throws.
[[nodiscard]] bool LoadNodeConfiguration(std::string& strErrorRet);
// SIGTERM and SIGINT request the shutdown, SIGHUP reopens the log.
void InstallNodeSignalHandlers();
// AppInit2, its exceptions reported; the held-back log then settles in the data directory,
// unless another process holds it. False when start-up failed.
[[nodiscard]] bool StartNodeProcess(boost::thread_group& threadGroup);
// Returns once a shutdown has been requested.
void WaitForShutdownRequest();
// The group's threads are interrupted and joined, then the shutdown sequence runs; also after a
// failed start.
void StopNodeProcess(boost::thread_group& threadGroup);
// Start, wait (only after a good start), stop: 0 after a clean run, 1 after a failed start.
int RunNodeUntilShutdown();
