// What the commands that sign with the main wallet's keys share: the note their help texts carry
// and the test that the wallet may sign now. Called by handlers under the dispatch's cs_main and
// cs_wallet.
#pragma once

#include <string>

// "\nrequires wallet passphrase to be set with walletpassphrase first" for an encrypted main
// wallet, else empty.
[[nodiscard]] std::string WalletPassphraseHelpNote();

// Throws -13 when the main wallet is encrypted and locked, or unlocked for staking only.
void RequireUnlockedWallet();
