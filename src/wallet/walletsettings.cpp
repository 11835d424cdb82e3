/*
 * Gives the wallet's shared atomic settings their storage and initial values.
 */
#include "wallet/walletsettings.h"

std::atomic<CAmount> nPayTxFee{100000};
std::atomic<CAmount> nMinInputValue{0};
std::atomic<CAmount> nReserveBalance{0};
std::atomic<bool> fRequireChangeConfirm{false};
std::atomic<int> nWalletBackupCount{10};
