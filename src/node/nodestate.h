// The state the node's start-up, shutdown and programs share, with its lifetime:
// - pwalletMain: made by the wallet step of start-up (AppInit2, on the main thread), deleted by
//   the shutdown sequence after the network and the RPC server stopped; null with
//   "-disablewallet", before that step and after the shutdown.
// - pVerifyContextHandle: made by start-up before any signature is checked, released at the end
//   of the shutdown sequence.
// - fGuiPresent: set by the program before start-up, read by start-up.
// - the data directory's lock record: set when start-up asks for the lock, kept for the process's
//   life.
// Written only on the main thread while no other thread of the node runs; read from any thread
// after that.
#pragma once

#include <boost/filesystem/path.hpp>

#include <atomic>
#include <memory>
#include <string>

class CWallet;
class VerifyContextHandle;

// The process's one wallet; null with "-disablewallet" and until the wallet is loaded.
extern CWallet* pwalletMain;
// Keeps the shared verification context alive from start-up to shutdown.
extern std::unique_ptr<VerifyContextHandle> pVerifyContextHandle;
// Set by the GUI program before start-up; without it the RPC server is forced on.
extern std::atomic<bool> fGuiPresent;

// Emits the hub's message box in the error style with an empty caption; returns false.
bool ShowStartupError(const std::string& strMessage);
// The same in the warning style; returns true, start-up goes on.
bool ShowStartupWarning(const std::string& strMessage);

// Takes the process's exclusive lock on ".lock" in the directory (created when missing) and
// keeps it for the process's life. False (reported) when another process holds it; throws
// std::runtime_error on any other failure.
bool LockDataDirectory(const boost::filesystem::path& pathDataDir);
// This process holds the data directory's lock.
[[nodiscard]] bool HoldsDataDirectoryLock();
// Another process held the lock when this one asked: the directory, its log included, is that
// process's, and this one must write nothing there.
[[nodiscard]] bool DataDirectoryLockRefused();
