// The wallet's process-wide settings that start-up derives from options: the fee paid per
// kilobyte, the smallest input used, the balance kept out of staking, whether change must be
// confirmed, and how many automatic backups are kept. Written by start-up before any thread that
// reads them exists; the fee and the reserve may change later (RPC commands, the GUI), so all
// are atomic.
#pragma once

#include "util/amount.h"

#include <atomic>

extern std::atomic<CAmount> nPayTxFee;           // 100,000 until start-up reads "-paytxfee"
extern std::atomic<CAmount> nMinInputValue;      // 0: no minimum
extern std::atomic<CAmount> nReserveBalance;     // 0: stake everything
extern std::atomic<bool> fRequireChangeConfirm;  // "-confchange"
extern std::atomic<int> nWalletBackupCount;      // 10
