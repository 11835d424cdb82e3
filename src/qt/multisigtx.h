// What the multisig dialog's rows share about transactions: looking one up (through the wallet's
// view of the chain when a wallet model is set, else the node's), raw hex in and out, and coin
// amounts with six decimals. GUI thread; the lookups only try cs_main
// (see the models).
#pragma once

#include "primitives/transaction.h"
#include "util/amount.h"
#include "util/uint256.h"

#include <QString>

class WalletModel;

[[nodiscard]] bool LookupMultisigTransaction(WalletModel* model, const uint256& txid,
                                             CTransaction& txOut);
// Lower-case hex of the network form.
QString EncodeRawTransaction(const CTransaction& tx);
// Decoded up to the first character that is not a hex digit; false when the bytes end early.
[[nodiscard]] bool DecodeRawTransaction(const QString& text, CTransaction& txOut);
// The value in coins, "%.6f".
QString FormatCoinsSixDecimals(CAmount nValue);
