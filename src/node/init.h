// Node start-up: AppInit2 turns the parsed options into process-wide settings and brings every
// service up in a fixed order, reporting progress and failures through the UI signal hub. It
// runs once, on the program's main thread; the settings it writes are written before the threads
// that read them start. The option layer (interactions and checks) is split out so that it can
// be run on a fresh option map by itself.
#pragma once

#include "node/nodestate.h"
#include "util/amount.h"

#include <boost/filesystem/path.hpp>
#include <boost/thread/thread.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

// Settings derived from options at start-up.
extern std::atomic<int64_t> nAddrLifespanDays;  // "getaddr" answers: addresses seen in N days
extern std::atomic<bool> fRpcServerEnabled;     // start the RPC server at the end of start-up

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

// Warns when the configuration file can be read by the group or by others (it holds the RPC
// password and signing keys).
void WarnIfConfigFileExposed(const boost::filesystem::path& pathConfig);
// The same for masternode.conf, which holds masternode private keys; nothing when it is missing.
void WarnIfMasternodeConfExposed(const boost::filesystem::path& pathConf);

// Runs the whole start-up; threads it starts join the group. True when every step succeeded and
// no shutdown was requested meanwhile.
bool AppInit2(boost::thread_group& threadGroup);
