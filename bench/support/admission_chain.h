// A main-network chain for the benchmarks that need confirmed coins, built once per run in a
// scratch data directory: a coinbase paying key 1 once per transaction of a batch of 100,
// matured, then a block of ordinary one-input payments of those coins (9 coins and 0.99 coin to
// key 1 each), and the batch: one signed spend of each payment's first output.
#pragma once

#include <boost/filesystem.hpp>

#include <cstdlib>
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

namespace benchchain {

constexpr int BATCH = 100;

// Only ever extends the tip, as the best-chain code does for a block on it.
class TipOnly : public CBlockTreeListener
{
public:
    // The block tree calls it holding cs_main.
    bool SetBestChain(CTxDB& txdb, CBlockIndexEntry* pentryNew) override NO_THREAD_SAFETY_ANALYSIS
    {
        if (!txdb.WriteHashBestChain(pentryNew->GetBlockHash()))
            return false;
        if (!pentryGenesis)
            pentryGenesis = pentryNew;
        if (pentryNew->pprev)
            pentryNew->pprev->pnextMain = pentryNew;
        pentryBest = pentryNew;
        SetBestHeight(pentryNew->nHeight);
        hashBestChain = pentryNew->GetBlockHash();
        nTipTrust = pentryNew->nTrustSum;
        return true;
    }
    void UpdatedTransaction(const uint256&) override {}
};

// The batch spends each payment as a wallet's next send would.
struct AdmissionSetup
{
    boost::filesystem::path path;
    TipOnly listener;
    CSecretKey key;
    CTransaction funding;
    // The payments' transactions, each with its two unspent outputs.
    std::vector<CTransaction> vPayments;
    std::vector<CTransaction> vBatch;
    // Per transaction: the signature hash, the key and the DER signature, for the floor.
    std::vector<uint256> vHashes;
    std::vector<std::vector<unsigned char>> vSigs;

    AdmissionSetup()
    {
        StartKeySigningContext();
        static VerifyContextHandle verify;
        path = boost::filesystem::temp_directory_path() /
               boost::filesystem::unique_path("pelmora-bench-pool-%%%%-%%%%");
        boost::filesystem::create_directories(path);
        {
            // Another benchmark may have opened the index elsewhere; this one keeps its own.
            CTxDB txdb("r");
            txdb.Close();
        }
        const std::string strArg = "-datadir=" + path.string();
        const char* argv[] = {"pelmora-bench", strArg.c_str()};
        ParseCommandLine(2, argv);
        SelectChainParams(NETWORK_MAIN);
        ClearDataDirCache();
        LOCK(cs_main);
        ClearBlockIndexForTests();
        ResetBlockTreeStateForTests();
        ResetBlockFileNumberForTests();
        g_blockTreeListener.Install(&listener);

        std::vector<unsigned char> secret(32, 0);
        secret[31] = 1;
        if (!key.SetSecret(secret.begin(), secret.end(), true))
            std::abort();  // 1 is a valid secret
        const CScript payTo = BuildScriptForDestination(key.GetPubKey().GetKeyId());

        Append(GetCurrentParams().GetGenesisBlock());
        Append(Block({std::vector<CTxOut>(BATCH, CTxOut(10 * COIN, payTo))}));
        for (int i = 0; i < 10; i++)
            Append(Block({CTxOut(COIN, payTo)}));
        funding = FirstCoinbase();

        CBasicKeyStore keystore;
        if (!keystore.AddKey(key))
            std::abort();
        CBlock payments = Block({CTxOut(COIN, payTo)});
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
        Append(payments);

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
    }
    ~AdmissionSetup()
    {
        boost::system::error_code ec;
        boost::filesystem::remove_all(path, ec);
    }

    static CBlock Block(const std::vector<CTxOut>& vPay) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
    {
        CBlock block;
        CTransaction coinbase;
        coinbase.nTime = pentryBest->nTime + 64;
        coinbase.vin.emplace_back(COutPoint(), CScript()
                                                   << static_cast<int64_t>(pentryBest->nHeight + 1)
                                                   << static_cast<int64_t>(coinbase.nTime));
        coinbase.vout = vPay;
        block.vtx.push_back(coinbase);
        block.hashPrevBlock = pentryBest->GetBlockHash();
        block.nTime = coinbase.nTime;
        block.nBits = NextTargetCompact(pentryBest, false);
        block.hashMerkleRoot = block.ComputeMerkleTree();
        return block;
    }

    // Writes, adds and indexes a block, marking what its transactions spend.
    static void Append(const CBlock& block) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
    {
        uint32_t nFile = 0, nBlockPos = 0;
        if (!WriteBlockToDisk(block, nFile, nBlockPos) ||
            !AddToBlockIndex(block, nFile, nBlockPos, block.GetHash()))
            std::abort();
        CTxDB txdb("r+");
        PendingTxIndex pending;
        uint32_t nTxPos = nBlockPos + 80 + GetSizeOfCompactSize(block.vtx.size());
        for (const CTransaction& tx : block.vtx) {
            const CDiskTxPos pos(nFile, nBlockPos, nTxPos);
            nTxPos += tx.SerializedSize();
            if (!tx.IsCoinbaseTx()) {
                FetchedInputs inputs;
                bool fInvalid = false;
                if (!FetchInputs(tx, txdb, pending, CInputOptions::ForBlock(), inputs, fInvalid) ||
                    !ConnectInputs(tx, txdb, inputs, pending, pos, pentryBest,
                                   CInputOptions::ForBlock(1)))
                    std::abort();
            }
            pending[tx.GetHash()] = CTxIndexRecord(pos, tx.vout.size());
        }
        for (const auto& entry : pending) {
            if (!txdb.UpdateTxIndex(entry.first, entry.second))
                std::abort();
        }
    }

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

inline AdmissionSetup& Setup()
{
    static AdmissionSetup* setup = new AdmissionSetup();
    return *setup;
}

}  // namespace benchchain
