// A main-network chain for the benchmarks that need confirmed coins, built once per run in a
// scratch data directory: a coinbase paying key 1 once per transaction of a batch of 100,
// matured, then a block of ordinary one-input payments of those coins (9 coins and 0.99 coin to
// key 1 each), and the batch: one signed spend of each payment's first output.
#pragma once

#include <boost/filesystem.hpp>

#include <cstdlib>
#include <memory>
#include <vector>

#include "chain/blockfile.h"
#include "chain/blockindex.h"
#include "chain/blocktree.h"
#include "chain/chainparams.h"
#include "chain/pow.h"
#include "chain/txdb.h"
#include "key/ecc.h"
#include "key/key.h"
#include "script/keystore.h"
#include "script/sighash.h"
#include "script/sign.h"
#include "script/standard.h"
#include "util/datadir.h"
#include "util/options.h"
#include "util/serialize.h"
#include "validation/inputs.h"

#include "key_context.h"
#include "scratch_chain.h"

namespace benchchain {

using benchsupport::CScratchChain;

constexpr int BATCH = 100;

// The batch spends each payment as a wallet's next send would.
struct AdmissionSetup
{
    CScratchChain chain{"pool"};
    CSecretKey key;
    CTransaction funding;
    // The payments' transactions, each with its two unspent outputs.
    std::vector<CTransaction> vPayments;
    std::vector<CTransaction> vBatch;
    // Per transaction: the signature hash, the key and the DER signature, for the floor.
    std::vector<uint256> vHashes;
    std::vector<std::vector<unsigned char>> vSigs;
    uint256 hashPayments;
    uint256 hashTip;

    AdmissionSetup()
    {
        benchsupport::StartKeySigningContextOnce();
        static VerifyContextHandle verify;
        LOCK(cs_main);

        std::vector<unsigned char> secret(32, 0);
        secret[31] = 1;
        if (!key.SetSecret(secret.begin(), secret.end(), true))
            std::abort();  // 1 is a valid secret
        const CScript payTo = BuildScriptForDestination(key.GetPubKey().GetKeyId());

        CScratchChain::Append(GetCurrentParams().GetGenesisBlock());
        CScratchChain::Append(
            CScratchChain::NextBlock({std::vector<CTxOut>(BATCH, CTxOut(10 * COIN, payTo))}));
        for (int i = 0; i < 10; i++)
            CScratchChain::Append(CScratchChain::NextBlock({CTxOut(COIN, payTo)}));
        funding = FirstCoinbase();

        CBasicKeyStore keystore;
        if (!keystore.AddKey(key))
            std::abort();
        CBlock payments = CScratchChain::NextBlock({CTxOut(COIN, payTo)});
        for (uint32_t n = 0; n < BATCH; n++) {
            CTransaction tx;
            tx.nTime = pentryBest->nTime + 10;
            tx.vin.emplace_back(funding.GetHash(), n);
            tx.vout.emplace_back(9 * COIN, payTo);
            tx.vout.emplace_back(COIN - 1000000, payTo);
            if (!SignTransactionInputFromPrevTx(keystore, funding, tx, 0))
                std::abort();
            payments.vtx.push_back(tx);
        }
        payments.hashMerkleRoot = payments.ComputeMerkleTree();
        CScratchChain::Append(payments);

        vPayments.assign(payments.vtx.begin() + 1, payments.vtx.end());
        for (uint32_t n = 0; n < BATCH; n++) {
            const CTransaction& prev = payments.vtx[n + 1];
            CTransaction tx;
            tx.nTime = pentryBest->nTime + 100;
            tx.vin.emplace_back(prev.GetHash(), 0);
            tx.vout.emplace_back(9 * COIN - 1000000, payTo);
            if (!SignTransactionInputFromPrevTx(keystore, prev, tx, 0))
                std::abort();
            vHashes.push_back(SignatureHash(payTo, tx, 0, SIGHASH_ALL));
            CScript::const_iterator pc = tx.vin[0].scriptSig.begin();
            ScriptOpcode opcode;
            std::vector<unsigned char> sig;
            if (!tx.vin[0].scriptSig.ReadNextOp(pc, opcode, sig))
                std::abort();
            sig.pop_back();  // the hash type
            vSigs.push_back(sig);
            vBatch.push_back(tx);
        }
        hashPayments = payments.GetHash();
        hashTip = hashPayments;
    }
    // Another benchmark of the run may have started a chain of its own since, or moved the
    // process to another folder or tip.
    bool StillLoaded() const
    {
        LOCK(cs_main);
        return mapBlockIndex.count(hashPayments) != 0 && pentryBest &&
               pentryBest->GetBlockHash() == hashTip && chain.IsCurrent();
    }
    // After blocks a benchmark appended to this chain: their tip is the chain's.
    void NoteTip() EXCLUSIVE_LOCKS_REQUIRED(cs_main) { hashTip = pentryBest->GetBlockHash(); }
    static CTransaction FirstCoinbase() EXCLUSIVE_LOCKS_REQUIRED(cs_main)
    {
        const CBlockIndexEntry* p = pentryBest;
        while (p->nHeight > 1)
            p = p->pprev;
        CTransaction tx;
        if (!ReadTxFromDisk(tx, CDiskTxPos(p->nFile, p->nBlockPos, p->nBlockPos + 81)))
            std::abort();
        return tx;
    }
};

// Built again when another benchmark replaced the chain: a reference is good until the next call.
inline AdmissionSetup& Setup()
{
    static std::unique_ptr<AdmissionSetup> setup;
    if (!setup || !setup->StillLoaded()) {
        setup.reset();
        setup = std::make_unique<AdmissionSetup>();
    }
    return *setup;
}

}  // namespace benchchain
