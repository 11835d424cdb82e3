// The checks that look at one transaction, or one block's signature, without the chain state:
// the context-free validity test, lock-time finality, signature-operation counts, the input sum,
// the masternode share of a reward, the instant-lock depth and the address-index keys of a
// script. Free functions over plain values; none takes a lock of its own (the finality test
// reads the best height, so its callers hold cs_main when they let it default).
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "chain/diskpos.h"
#include "primitives/block.h"
#include "primitives/transaction.h"
#include "util/amount.h"
#include "util/uint256.h"

// The largest serialized transaction that is valid at all.
static constexpr uint32_t MAX_TX_SIZE = 20000000;
// Lock times below this are block heights, from it on Unix times.
static constexpr uint32_t LOCKTIME_THRESHOLD = 500000000;

// The previous transactions of a transaction being checked, by id, with their index records.
typedef std::map<uint256, std::pair<CTxIndexRecord, CTransaction>> FetchedInputs;
// Index records that the block being connected or assembled has changed but not yet written.
typedef std::map<uint256, CTxIndexRecord> PendingTxIndex;

// Valid on its own: inputs and outputs present, sizes and amounts in range, no outpoint spent
// twice, a coinbase script of 2 to 100 bytes, no null prevout outside a coinbase. A failure is
// logged (except a duplicated input) and adds its score to tx.nDoSScore.
[[nodiscard]] bool CheckTransaction(const CTransaction& tx);

// A height of 0 stands for the best height, a time of 0 for the adjusted network time.
[[nodiscard]] bool IsLockTimeFinal(const CTransaction& tx, int nBlockHeight = 0,
                                   int64_t nBlockTime = 0);

// Signature operations of every unlocking and locking script, counted the quick way.
[[nodiscard]] unsigned int CountLegacySigOps(const CTransaction& tx);
// Signature operations of the redeem scripts of the pay-to-script-hash outputs spent.
[[nodiscard]] unsigned int CountP2SHSigOps(const CTransaction& tx, const FetchedInputs& inputs);

// The previous output an input spends. Throws std::runtime_error when the inputs lack it, so
// the map must have been fetched for this transaction.
[[nodiscard]] const CTxOut& GetOutputFor(const CTxIn& input, const FetchedInputs& inputs);
// Sum of the spent outputs' values with no range test; 0 for a coinbase.
[[nodiscard]] CAmount SumInputValues(const CTransaction& tx, const FetchedInputs& inputs);

// The masternode's part of a block reward.
[[nodiscard]] CAmount MasternodeShareOf(int nHeight, CAmount nBlockValue);

// The instant-lock depth a complete lock gives the transaction; 0 without one.
[[nodiscard]] int GetSwiftlockDepth(const uint256& txid);

// A proof-of-work block carries no signature; a proof-of-stake block is signed by the key its
// coinstake's second output pays to.
[[nodiscard]] bool VerifyBlockSignature(const CBlock& block);

// Appends the keys under which the address index files the script: its pushed items of 8 to 20
// bytes (zero-padded), the hash of longer ones, or the hash of the whole script when it pushes
// none. Always true.
bool ExtractScriptAddressKeys(const CScript& script, std::vector<uint160>& vKeys);
