// The spending side of a transaction: fetching the previous transactions its inputs name (from
// the pending records, the index and block files, or the memory pool), checking and marking the
// spends, undoing the marks when a block leaves the best chain, and the coin age of the spent
// coins. Callers hold cs_main; the memory pool is reached only through its own methods.
#pragma once

#include <cstdint>

#include "chain/blockindex.h"
#include "chain/diskpos.h"
#include "primitives/transaction.h"
#include "validation/txcheck.h"

class CBlockFileReader;
class CBlockSignatureChecks;
class CTxDB;

// The spending position that stands for "in the memory pool, not in a block file".
[[nodiscard]] inline CDiskTxPos MempoolTxPos()
{
    return CDiskTxPos(1, 1, 1);
}

// Relay-only script rules: strict encodings, an empty multisignature dummy, no upgradable no-ops.
static constexpr unsigned int RELAY_ONLY_SCRIPT_FLAGS = 0x92;

// Whom the inputs are fetched and connected for, and how the spends are checked.
struct CInputOptions
{
    // A block being connected (fBlock) or assembled by the miner (fMiner); neither: the memory
    // pool's admission.
    bool fBlock = false;
    bool fMiner = false;
    // ConnectInputs: the script rules, and whether the signatures are checked at all.
    unsigned int nScriptFlags = 0;
    bool fVerifySig = true;

    [[nodiscard]] static CInputOptions ForPool(unsigned int nFlags = 0)
    {
        return {false, false, nFlags, true};
    }
    [[nodiscard]] static CInputOptions ForBlock(unsigned int nFlags = 0)
    {
        return {true, false, nFlags, true};
    }
    [[nodiscard]] static CInputOptions ForMiner(unsigned int nFlags = 0)
    {
        return {false, true, nFlags, true};
    }
    [[nodiscard]] CInputOptions WithoutSignatures() const
    {
        return {fBlock, fMiner, nScriptFlags, false};
    }
};

// Fills inputsRet with the previous transaction and index record of every input. fBlock and
// fMiner (a block being connected or assembled) take records from mapTestPool first and never
// reach the memory pool; otherwise a transaction missing from the index, or recorded at the pool
// position, comes from the pool with all its outputs unspent. fInvalid is set (and the score
// raised) when an input names an output the previous transaction lacks. A reader, when given,
// reads the previous transactions through the files it keeps open; checks, when given, are the
// signature checks of the block so far, whose first failure is reported in place of a later one.
[[nodiscard]] bool FetchInputs(const CTransaction& tx, CTxDB& txdb,
                               const PendingTxIndex& mapTestPool, const CInputOptions& options,
                               FetchedInputs& inputsRet, bool& fInvalid,
                               CBlockFileReader* preader = nullptr,
                               CBlockSignatureChecks* pchecks = nullptr)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main);

// Checks the spends against the fetched inputs (ranges, maturity of generated coins below
// pentryBlock, timestamps, signatures under the script flags when fVerifySig, value in and out) and
// marks each spent output with posThisTx in the inputs; fBlock and fMiner also copy the changed
// records into mapTestPool. Nothing is written to the database. With checks given, the signature
// checks are queued there instead of run, and before any other failure is reported the first failed
// check queued so far is reported in its place.
[[nodiscard]] bool ConnectInputs(const CTransaction& tx, CTxDB& txdb, FetchedInputs& inputs,
                                 PendingTxIndex& mapTestPool, const CDiskTxPos& posThisTx,
                                 const CBlockIndexEntry* pentryBlock, const CInputOptions& options,
                                 CBlockSignatureChecks* pchecks = nullptr)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main);

// Unmarks the outputs the transaction spent and erases its own index record.
[[nodiscard]] bool DisconnectInputs(const CTransaction& tx, CTxDB& txdb)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main);

// The age of the spent coins in coin-days, skipping inputs that cannot be read and inputs
// confirmed fewer than the maturity depth minus one below pentry. False when the transaction is
// older than a coin it spends.
[[nodiscard]] bool ComputeCoinAge(const CTransaction& tx, CTxDB& txdb,
                                  const CBlockIndexEntry* pentry, uint64_t& nCoinAge)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main);
