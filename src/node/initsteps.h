// The steps of start-up that have a file of their own: the wallet database checks, the network
// settings, the listening sockets and the peer list, and the chain's index steps. Called by
// AppInit2 alone, in its order, on the start-up thread.
#pragma once

#include <boost/filesystem/path.hpp>

#include <string>

class CService;
namespace boost {
class thread_group;
}
class CWallet;

// "backups" and the copy of the wallet file, keeping "-createwalletbackups" copies; log lines
// only on failure.
void BackupWalletFile(const boost::filesystem::path& pathDataDir, const std::string& strWalletFile);
// "Verifying database integrity...": the environment (retried once after moving "database"
// aside), the salvage with "-salvagewallet", the verification. False ends start-up (reported
// where the step has a message).
[[nodiscard]] bool CheckWalletDatabase(const boost::filesystem::path& pathDataDir,
                                       const std::string& strWalletFile);

// User agent, "-onlynet", "-proxy", "-tor", listening and binding, "-externalip". False
// (reported) on the first refused value.
[[nodiscard]] bool ApplyNetworkSettings();
// Binds one listening socket unless its network is limited; reports the failure when asked.
bool BindListenAddress(const CService& addrBind, bool fReportErrors);
// "-seednode": one-shot connections for addresses.
void QueueSeedNodes();
// "Loading addresses...": peers.dat into the address manager.
void LoadPeerAddresses();

// The spork and payments public keys ("-sporkpubkey", "-masternodepaymentspubkey"), the peer
// message hooks and the masternode and spork services, then "-masternodepaymentskey" for the
// payments signer and the spork signer. False (reported) on a bad key or a key that signs
// nothing the public keys verify.
[[nodiscard]] bool StartupMasternodeSigners();
// The masternode, mixing, Swiftlock and spork seams and peer commands (the install table of
// node/services.h). False, with the reason, when a command already has another handler.
[[nodiscard]] bool InstallMasternodeSeams(std::string& strError);
// Back to the defaults, once the network threads have stopped.
void ShutdownMasternodeSigners();
// The pool's wallet and collateral address, then the mixing thread in the start-up group (it
// ends at once by itself in lite mode).
void StartupMixingThread(boost::thread_group& threadGroup);
// "-masternode": the address check, "-masternodeprivkey" decoded once into the local
// masternode's holder (the option's text wiped; a warning when the command line gave it), one
// status step. False (reported) on a bad address or key.
[[nodiscard]] bool StartupLocalMasternode();
// "-mnconflock": the collaterals of masternode.conf locked in the wallet, in file order (skipped,
// with a log line, without a wallet). False (reported) on an index that is not a number.
[[nodiscard]] bool StartupLockConfiguredCollaterals(CWallet* pwallet);
// The mixing and instant-lock settings with their clamps, the liquidity provider's spacing, the
// lite-mode check and the four log lines. False (reported) for a masternode in lite mode.
[[nodiscard]] bool StartupMixingSettings();
// "-loadblockindextest": open the index read-only, load and log its tree. False on failure.
[[nodiscard]] bool StartupTestLoadBlockIndex();
// "-printblock": log every block whose hash text begins with strPrefix.
void StartupPrintBlocks(const std::string& strPrefix);
// "-reindexaddr": rebuild the address index from the best chain.
void StartupRebuildAddressIndex();
