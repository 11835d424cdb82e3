// Node start-up: AppInit2 turns the parsed options into process-wide settings and brings every
// service up in a fixed order, reporting progress and failures through the UI signal hub. It
// runs once, on the program's main thread; the settings it writes are written before the threads
// that read them start. The option layer (interactions and checks) is split out so that it can
// be run on a fresh option map by itself.
#pragma once

#include "util/amount.h"

#include <boost/filesystem/path.hpp>
#include <boost/thread/thread.hpp>

#include <atomic>
#include <cstdint>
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

// Settings derived from options at start-up.
extern std::atomic<int64_t> nAddrLifespanDays;  // "getaddr" answers: addresses seen in N days
extern std::atomic<bool> fRpcServerEnabled;     // start the RPC server at the end of start-up

// Emits the hub's message box in the error style with an empty caption; returns false.
bool ShowStartupError(const std::string& strMessage);
// The same in the warning style; returns true, start-up goes on.
bool ShowStartupWarning(const std::string& strMessage);
// The key library's self-test; reports its failure.
bool CheckKeyLibrarySanity();

// The early settings: "-addrlifespan", "-fastindex", "-minersleep", "-maxconnections".
void ApplyEarlySettings();
// The option interactions run before masternode.conf is read ("-zapwallettxes", "-bind").
void ApplyOptionInteractionsBeforeMasternodeConf();
// Those run after it ("-connect", "-proxy", "-listen", "-externalip", "-salvagewallet").
void ApplyOptionInteractionsAfterMasternodeConf();
// Logging, RPC-server and money settings with their checks; false (reported) on a refused value.
// fWalletDisabled receives "-disablewallet".
bool ApplyLoggingRpcAndMoneySettings(bool& fWalletDisabled);
// "-reservebalance"; false (reported) when the amount cannot be read.
bool ApplyReserveBalance();

// The wallet name must be a bare file name inside the data directory; false (reported) if not.
bool CheckWalletFileName(const std::string& strWalletFile,
                         const boost::filesystem::path& pathDataDir);

// Takes the process's exclusive lock on ".lock" in the directory (created when missing) and
// keeps it for the process's life. False (reported) when another process holds it; throws
// std::runtime_error on any other failure.
bool LockDataDirectory(const boost::filesystem::path& pathDataDir);
// This process holds the data directory's lock.
[[nodiscard]] bool HoldsDataDirectoryLock();
// Another process held the lock when this one asked: the directory, its log included, is that
// process's, and this one must write nothing there.
[[nodiscard]] bool DataDirectoryLockRefused();

// Warns when the configuration file can be read by the group or by others (it holds the RPC
// password and signing keys).
void WarnIfConfigFileExposed(const boost::filesystem::path& pathConfig);
// The same for masternode.conf, which holds masternode private keys; nothing when it is missing.
void WarnIfMasternodeConfExposed(const boost::filesystem::path& pathConf);

// Runs the whole start-up; threads it starts join the group. True when every step succeeded and
// no shutdown was requested meanwhile.
bool AppInit2(boost::thread_group& threadGroup);

// Tests only: clears what start-up set (settings, the lock record), as at process start.
void ResetStartupStateForTests();
