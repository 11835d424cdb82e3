// Keeping the wallet file safe on disk: the "wallet" flush thread, the backup copy and (in
// CWalletDB::Recover) the salvage. All of them serialize on dbEnvMain.cs_dbFiles; the flush
// thread only ever tries it.
#pragma once

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <functional>
#include <string>

// Body of the "wallet" thread: a short while after the wallet file last changed, and only when
// no database file is open, closes the file's handle and detaches it from the log. Runs once per
// process, until interrupted; returns at once with "-flushwallet" off.
void WalletFlushThread(const std::string& strWalletFile);

// Waits until no handle uses the wallet file, detaches it and copies it (owner-only, replacing a
// file already there) to the destination, or into it when it is a directory. Refuses the wallet
// file itself as destination.
[[nodiscard]] bool CopyWalletFileTo(const std::string& strWalletFile, const std::string& strDest);

// name + ".YYYY-MM-DD-HH.MM": the automatic copies of the wallet file in backups/, the only ones
// the node rotates or removes.
[[nodiscard]] std::string AutomaticBackupName(const std::string& strWalletFile, int64_t nTime);
[[nodiscard]] bool IsAutomaticBackupName(const std::string& strName,
                                         const std::string& strWalletFile);
// After the wallet file was encrypted and rewritten: the node's earlier automatic copies in
// pathDataDir/backups hold every key unencrypted, so each is overwritten and removed; then, unless
// automatic copies are off, a fresh one of the encrypted file is made. Every step is logged, and
// so is the warning that copies the user made earlier still hold the keys unencrypted.
void ReplaceAutomaticBackups(const boost::filesystem::path& pathDataDir,
                             const std::string& strWalletFile);
