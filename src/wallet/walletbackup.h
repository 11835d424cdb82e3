// Keeping the wallet file safe on disk: the "wallet" flush thread, the backup copy and (in
// CWalletDB::Recover) the salvage. All of them serialize on dbEnvMain.cs_dbFiles; the flush
// thread only ever tries it.
#pragma once

#include <functional>
#include <string>

// Body of the "wallet" thread: a short while after the wallet file last changed, and only when
// no database file is open, closes the file's handle and detaches it from the log. Runs once per
// process, until interrupted; returns at once with "-flushwallet" off.
void WalletFlushThread(const std::string& strWalletFile);
// Tests only: lets the next WalletFlushThread run.
void ResetWalletFlushThreadForTests();
// Tests only: replaces the flush thread's 500 ms pause before each pass, so that a test runs the
// passes one by one. The replacement must be an interruption point. Set it before the thread
// starts and clear it (null) after the thread has ended.
void SetWalletFlushPauseForTests(std::function<void()> pause);

// Waits until no handle uses the wallet file, detaches it and copies it (owner-only, replacing a
// file already there) to the destination, or into it when it is a directory. Refuses the wallet
// file itself as destination.
[[nodiscard]] bool CopyWalletFileTo(const std::string& strWalletFile, const std::string& strDest);
