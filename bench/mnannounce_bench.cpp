// Handling 1,000 announcements of masternodes not yet listed, beside the two floors each of them
// costs: 1,000 bare CVeilMixSigner::VerifyMessage of their signatures, and 1,000 collateral
// spend tests (the one-input transaction through AcceptableInputs). The ratio is the handler's
// time over the sum of the floors. The chain is written straight into a scratch data directory:
// 1,000 blocks whose coinbases each pay one collateral, then 60 more.
#include <benchmark/benchmark.h>

#include <boost/filesystem.hpp>

#include <cstdlib>
#include <string>
#include <vector>

#include "chain/blockfile.h"
#include "chain/blockindex.h"
#include "chain/blocktree.h"
#include "chain/chainparams.h"
#include "chain/diskpos.h"
#include "chain/pow.h"
#include "chain/txdb.h"
#include "key/ecc.h"
#include "key/key.h"
#include "masternode/chainsync.h"
#include "masternode/masternode.h"
#include "masternode/masternodeman.h"
#include "masternode/mnmessages.h"
#include "masternode/signer.h"
#include "net/node.h"
#include "wallet/wallet.h"
#include "script/standard.h"
#include "util/clientversion.h"
#include "util/datadir.h"
#include "util/options.h"
#include "util/time.h"
#include "validation/blockpeers.h"
#include "validation/inputs.h"
#include "validation/mempool.h"

namespace {

constexpr int BATCH = 1000;

class TipOnly : public CBlockTreeListener
{
public:
    bool SetBestChain(CTxDB& txdb, CBlockIndexEntry* pentryNew) override NO_THREAD_SAFETY_ANALYSIS
    {
        if (!txdb.WriteHashBestChain(pentryNew->GetBlockHash()))
            return false;
        if (!pentryGenesis)
            pentryGenesis = pentryNew;
        if (pentryNew->pprev)
            pentryNew->pprev->pnextMain = pentryNew;
        pentryBest = pentryNew;
        nBestHeight = pentryNew->nHeight;
        hashBestChain = pentryNew->GetBlockHash();
        nTipTrust = pentryNew->nTrustSum;
        return true;
    }
    void UpdatedTransaction(const uint256&) override {}
};

struct AnnounceSetup
{
    boost::filesystem::path path;
    TipOnly listener;
    CSecretKey key;
    CPubKey pubkey;
    std::vector<CTxIn> vCollaterals;
    std::vector<std::string> vTexts;
    std::vector<std::vector<unsigned char>> vSigs;
    std::vector<CDataStream> vPayloads;
    CNode peer{INVALID_SOCKET, CPeerAddress(CService("127.0.0.1:30000")), "", true};

    AnnounceSetup()
    {
        StartKeySigningContext();
        static VerifyContextHandle verify;
        path = boost::filesystem::temp_directory_path() /
               boost::filesystem::unique_path("pelmora-bench-mn-%%%%-%%%%");
        boost::filesystem::create_directories(path);
        {
            CTxDB txdb("r");
            txdb.Close();
        }
        const std::string strArg = "-datadir=" + path.string();
        const char* argv[] = {"pelmora-bench", strArg.c_str()};
        ParseCommandLine(2, argv);
        SelectChainParams(NETWORK_MAIN);
        ClearDataDirCache();
        std::vector<unsigned char> secret(32, 0);
        secret[31] = 9;
        if (!key.SetSecret(secret.begin(), secret.end(), true))
            std::abort();
        pubkey = key.GetPubKey();
        const CScript payTo = BuildScriptForDestination(CTxDestination(pubkey.GetKeyId()));
        std::vector<uint256> vFunding;
        int64_t nFifteenth = 0;
        {
            LOCK(cs_main);
            ClearBlockIndexForTests();
            ResetBlockTreeStateForTests();
            ResetBlockFileNumberForTests();
            g_blockTreeListener.Install(&listener);
            Append(GetCurrentParams().GetGenesisBlock());
            // One small collateral transaction per masternode, as on the network.
            for (int i = 0; i < BATCH; i++) {
                const CBlock funding = Block({CTxOut(MASTERNODE_COLLATERAL, payTo)});
                vFunding.push_back(funding.vtx[0].GetHash());
                Append(funding);
            }
            // Past the maturity of coinbases above height 100, and so past 15 confirmations.
            for (int i = 0; i < 60; i++)
                Append(Block({CTxOut(COIN, payTo)}));
            nFifteenth = pentryBest->GetBlockTime();
            OverrideClockTime(nFifteenth + 64);
        }
        if (!IsChainSynced())
            std::abort();
        CPubKey pubkey2 = pubkey;
        for (uint32_t n = 0; n < BATCH; n++) {
            CMasternodeAnnouncement a;
            a.vin = CTxIn(vFunding[n], 0);
            a.addr = CService("127.0.0.1:" + std::to_string(20000 + n));
            a.sigTime = nFifteenth;
            a.pubkey = pubkey;
            a.pubkey2 = pubkey2;
            a.nProtocolVersion = 95605;
            std::string strError;
            if (!veilmixSigner.SignMessage(a.SignedText(), strError, a.vchSig, key))
                std::abort();
            vCollaterals.push_back(a.vin);
            vTexts.push_back(a.SignedText());
            vSigs.push_back(a.vchSig);
            CDataStream ss(SerTypeNetwork, ProtocolVersion);
            ss << a;
            vPayloads.push_back(ss);
        }
        LOCK(cs_main);
        InitNodeChainState(peer.id, "bench");
    }
    ~AnnounceSetup()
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

    static void Append(const CBlock& block) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
    {
        uint32_t nFile = 0, nBlockPos = 0;
        if (!WriteBlockToDisk(block, nFile, nBlockPos) ||
            !AddToBlockIndex(block, nFile, nBlockPos, block.GetHash()))
            std::abort();
        CTxDB txdb("r+");
        uint32_t nTxPos = nBlockPos + 80 + GetSizeOfCompactSize(block.vtx.size());
        for (const CTransaction& tx : block.vtx) {
            const CDiskTxPos pos(nFile, nBlockPos, nTxPos);
            nTxPos += tx.SerializedSize();
            if (!txdb.UpdateTxIndex(tx.GetHash(), CTxIndexRecord(pos, tx.vout.size())))
                std::abort();
        }
    }
};

AnnounceSetup& Setup()
{
    static AnnounceSetup* setup = new AnnounceSetup();
    return *setup;
}

void NewMasternodeAnnouncements(benchmark::State& state)
{
    AnnounceSetup& s = Setup();
    for (auto _ : state) {
        state.PauseTiming();
        masternodeMan.Clear();
        state.ResumeTiming();
        for (const CDataStream& payload : s.vPayloads) {
            CDataStream ss = payload;
            masternodeMan.ProcessMessage(&s.peer, "vmee", ss);
        }
    }
    if (masternodeMan.Size() != BATCH)
        std::abort();
    state.SetItemsProcessed(state.iterations() * BATCH);
}

void AnnouncementsVerifyFloor(benchmark::State& state)
{
    AnnounceSetup& s = Setup();
    std::string strError;
    for (auto _ : state) {
        for (int i = 0; i < BATCH; i++) {
            if (!veilmixSigner.VerifyMessage(s.pubkey, s.vSigs[i], s.vTexts[i], strError))
                std::abort();
        }
    }
    state.SetItemsProcessed(state.iterations() * BATCH);
}

void AnnouncementsAcceptableInputsFloor(benchmark::State& state)
{
    AnnounceSetup& s = Setup();
    LOCK(cs_main);
    for (auto _ : state) {
        for (const CTxIn& vin : s.vCollaterals) {
            if (!IsCollateralSpendable(vin))
                std::abort();
        }
    }
    state.SetItemsProcessed(state.iterations() * BATCH);
}

}  // namespace

BENCHMARK(NewMasternodeAnnouncements)->Unit(benchmark::kMillisecond);
BENCHMARK(AnnouncementsVerifyFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(AnnouncementsAcceptableInputsFloor)->Unit(benchmark::kMillisecond);
