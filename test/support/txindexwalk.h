// Test and benchmark support for chains built by hand: a written block's transactions indexed
// as connecting it does, through the input code. Runs under cs_main.
#pragma once

#include "chain/blockindex.h"
#include "chain/diskpos.h"
#include "chain/txdb.h"
#include "util/serialize.h"
#include "validation/inputs.h"

// Indexes the transactions of the block written at (nFile, nBlockPos), whose entry is
// pentry, transaction by transaction through the input code: every spend is checked and
// marked. False at the first spend refused or record not written.
inline bool IndexBlockTransactionsForTests(const CBlock& block, uint32_t nFile, uint32_t nBlockPos,
                                           const CBlockIndexEntry* pentry)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    CTxDB txdb("r+");
    PendingTxIndex pending;
    uint32_t nTxPos =
        nBlockPos + 80 + GetSizeOfCompactSize(static_cast<uint64_t>(block.vtx.size()));
    for (const CTransaction& tx : block.vtx) {
        const CDiskTxPos pos(nFile, nBlockPos, nTxPos);
        nTxPos += tx.SerializedSize();
        if (!tx.IsCoinbaseTx()) {
            FetchedInputs inputs;
            bool fInvalid = false;
            if (!FetchInputs(tx, txdb, pending, CInputOptions::ForBlock(), inputs, fInvalid) ||
                !ConnectInputs(tx, txdb, inputs, pending, pos, pentry, CInputOptions::ForBlock(1)))
                return false;
        }
        pending[tx.GetHash()] = CTxIndexRecord(pos, tx.vout.size());
    }
    for (const auto& entry : pending) {
        if (!txdb.UpdateTxIndex(entry.first, entry.second))
            return false;
    }
    return true;
}
