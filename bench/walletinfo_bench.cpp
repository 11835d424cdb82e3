// getinfo and getbalance over a wallet of 10,000 transactions: from 16 clients on kept
// connections while nothing changes, beside the floor of a bare echo of the same request bytes
// from 16 clients; the command table's dispatch of both from 16 threads, beside a trivial
// command's; and the first call after a new block, beside the work the wallet did for it
// before: each status asked of the chain question by question, one walk per balance getinfo
// shows.
#include "rpc/rpcnodeinfo.h"
#include "rpc/rpcservices.h"
#include "rpc/rpctable.h"
#include "rpc/rpcwallet.h"
#include "script/standard.h"
#include "util/options.h"
#include "wallet/wallet.h"
#include "wallet/walletchain.h"
#include "wallet/walletmixing.h"

#include "support/loopback_rpc.h"
#include "support/wallet_fixture.h"
#include "support/wallet_services.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace benchrpc;

// A chain in which each anchoring block has a height and the tip can move: depths and maturity
// follow the tip, as the node's chain gives them, through one look-up of the block per question
// (or per transaction, when all its depths are read at once).
class CMovingTipChain final : public CChainWithoutBlocks
{
public:
    static constexpr int COINBASE_MATURITY = 60;

    // Hash texts are read as hexadecimal: "b" and "f" keep blocks and tips apart.
    uint256 BlockAt(int nHeight)
    {
        const uint256 hash(std::string("b") + std::to_string(nHeight));
        mapHeights[hash] = nHeight;
        return hash;
    }
    // A new best block: every depth grows by one.
    void AdvanceTip()
    {
        nTipHeight++;
        hashTip = uint256(std::string("f") + std::to_string(nTipHeight));
        nTipChanges.fetch_add(1);
    }
    uint64_t BestBlockChanges() override { return nTipChanges.load(); }

    int GetChainDepth(const CAnchoredTx& tx, bool) override
    {
        if (tx.hashBlock == 0)
            return 0;
        const auto it = mapHeights.find(tx.hashBlock);
        return it == mapHeights.end() ? -1 : nTipHeight - it->second + 1;
    }
    int GetDepthFromBranch(const CAnchoredTx& tx) override
    {
        return std::max(0, GetChainDepth(tx, false));
    }
    int BlocksUntilMature(const CAnchoredTx& tx) override
    {
        if (!tx.IsCoinbaseTx() && !tx.IsCoinstakeTx())
            return 0;
        return std::max(0, COINBASE_MATURITY + 1 - GetChainDepth(tx, false));
    }
    // One look-up for all of them, as the node's view does.
    CTxDepths ReadDepths(const CAnchoredTx& tx) override
    {
        CTxDepths d;
        d.nNoLocks = d.nWithLocks = GetChainDepth(tx, false);
        d.nBranch = std::max(0, d.nNoLocks);
        if (tx.IsCoinbaseTx() || tx.IsCoinstakeTx())
            d.nToMaturity = std::max(0, COINBASE_MATURITY + 1 - d.nWithLocks);
        return d;
    }
    int SetMerkleBranch(CAnchoredTx& tx, const CBlock*) override
    {
        return GetChainDepth(tx, false);
    }
    int BestHeight() override { return nTipHeight; }
    const CBlockIndexEntry* BestEntry() override
    {
        entryTip.phashBlock = &hashTip;
        entryTip.nHeight = nTipHeight;
        return &entryTip;
    }
    int CoinbaseMaturity() override { return COINBASE_MATURITY; }

private:
    std::map<uint256, int> mapHeights;
    int nTipHeight = 10000;
    uint256 hashTip = uint256(std::string("f"));
    CBlockIndexEntry entryTip;
    std::atomic<uint64_t> nTipChanges{1};
};

// 10,000 transactions, one block each: payments received, every tenth a send spending the last
// one's coin into a payment and change, the last 100 coinstakes (some still maturing), and 20
// payments still in the pool.
struct CInfoWallet
{
    CMovingTipChain chain;
    std::unique_ptr<CWallet> pwallet;
    CBenchWalletServices services;

    CInfoWallet()
    {
        pwallet = OpenBenchWallet(FreshBenchWalletFile("walletinfo-bench"), chain);
        std::vector<CScript> vScripts;
        for (int i = 0; i < 8; i++) {
            const CPubKey pubkey = pwallet->GenerateNewKey();
            vScripts.push_back(BuildScriptForDestination(CTxDestination(pubkey.GetKeyId())));
        }
        const CScript foreign = CScript() << OP_2;
        LOCK(pwallet->cs_wallet);
        uint256 hashLast;
        for (int i = 0; i < 10000; i++) {
            const CScript& mine = vScripts[i % vScripts.size()];
            CTransaction tx;
            tx.nTime = 1600000000 + i;
            if (i >= 9900) {
                tx.vin.emplace_back(uint256(std::string("ef")), static_cast<uint32_t>(i),
                                    CScript() << OP_1);
                tx.vout.emplace_back(0, CScript());
                tx.vout.emplace_back(20000 + i, mine);
            } else if (i % 10 == 9) {
                tx.vin.emplace_back(hashLast, 0, CScript() << OP_1);
                tx.vout.emplace_back(500, foreign);
                tx.vout.emplace_back(400, mine);
            } else {
                tx.vin.emplace_back(uint256(std::string("ab")), static_cast<uint32_t>(i),
                                    CScript() << OP_1);
                tx.vout.emplace_back(1000 + i, mine);
                tx.vout.emplace_back(5000, foreign);
            }
            CWalletTx wtx(pwallet.get(), tx);
            if (i < 9880 || i >= 9900) {
                wtx.hashBlock = chain.BlockAt(i + 1);
                wtx.nIndex = 0;
            }
            wtx.nOrderPos = i;
            wtx.nTimeReceived = static_cast<uint32_t>(tx.nTime);
            if (i % 10 == 9 && i < 9900)
                wtx.fFromMe = true;
            pwallet->AddToWallet(wtx, true);
            hashLast = tx.GetHash();
        }
        pwallet->nOrderPosNext = 10000;
        RegisterWalletRpcCommands();
        RegisterNodeInfoRpcCommands();
        services.pwallet = pwallet.get();
    }
};

CInfoWallet& InfoWallet()
{
    static CInfoWallet wallet;
    g_rpcNodeServices.Install(&wallet.services);
    return wallet;
}

// 16 clients on kept connections, nothing changing in between. Every thread waits for the
// wallet before it asks for the port: making the wallet parses a command line of its own, and
// the server, started meanwhile, would listen where that line says.
void RpcCallsUnchanged(benchmark::State& state, const char* pszMethod)
{
    InfoWallet();
    RunCalls(state, RpcPort(), MakeRequest(pszMethod, false), true, ReadRpcAnswer);
}

}  // namespace

static void RpcGetInfo10kTxs16Kept(benchmark::State& state)
{
    RpcCallsUnchanged(state, "getinfo");
}
BENCHMARK(RpcGetInfo10kTxs16Kept)->Threads(16)->UseRealTime();

static void RpcGetBalance10kTxs16Kept(benchmark::State& state)
{
    RpcCallsUnchanged(state, "getbalance");
}
BENCHMARK(RpcGetBalance10kTxs16Kept)->Threads(16)->UseRealTime();

// Floor of both: the getinfo request's bytes echoed to 16 clients on kept connections.
static void EchoGetInfoRequest16Kept(benchmark::State& state)
{
    RunCalls(state, EchoPort(), MakeRequest("getinfo", false), true, ReadEchoAnswer);
}
BENCHMARK(EchoGetInfoRequest16Kept)->Threads(16)->UseRealTime();

namespace {

CJsonValue InfoPing(const JsonArray&, bool fHelp)
{
    if (fHelp)
        throw std::runtime_error("infoping\nAnswers at once.");
    return "pong";
}

// The command table's dispatch alone, from 16 threads at once, nothing changing: a call between
// changes is a look-up that waits for no lock another call holds.
void DispatchUnchanged(benchmark::State& state, const char* pszMethod)
{
    if (state.thread_index() == 0) {
        InfoWallet();
        static const CRpcCommandEntry vCommands[] = {{"infoping", &InfoPing, true, true, false}};
        rpcCommandTable.Register(vCommands, 1);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(rpcCommandTable.Execute(pszMethod, {}));
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

static void DispatchGetInfo10kTxs16Threads(benchmark::State& state)
{
    DispatchUnchanged(state, "getinfo");
}
BENCHMARK(DispatchGetInfo10kTxs16Threads)->Threads(16)->UseRealTime();

static void DispatchGetBalance10kTxs16Threads(benchmark::State& state)
{
    DispatchUnchanged(state, "getbalance");
}
BENCHMARK(DispatchGetBalance10kTxs16Threads)->Threads(16)->UseRealTime();

// Floor of both: a trivial command, which the dispatch runs without locks, from 16 threads.
static void DispatchTrivialCall16Threads(benchmark::State& state)
{
    DispatchUnchanged(state, "infoping");
}
BENCHMARK(DispatchTrivialCall16Threads)->Threads(16)->UseRealTime();

namespace {

// The first call of the command after each new block.
void CallsAfterNewBlock(benchmark::State& state, const char* pszMethod)
{
    CInfoWallet& w = InfoWallet();
    for (auto _ : state) {
        {
            LOCK(cs_main);
            w.chain.AdvanceTip();
        }
        benchmark::DoNotOptimize(rpcCommandTable.Execute(pszMethod, {}));
    }
}

}  // namespace

static void GetInfo10kTxsFirstAfterNewBlock(benchmark::State& state)
{
    CallsAfterNewBlock(state, "getinfo");
}
BENCHMARK(GetInfo10kTxsFirstAfterNewBlock)->Unit(benchmark::kMicrosecond);

static void GetBalance10kTxsFirstAfterNewBlock(benchmark::State& state)
{
    CallsAfterNewBlock(state, "getbalance");
}
BENCHMARK(GetBalance10kTxsFirstAfterNewBlock)->Unit(benchmark::kMicrosecond);

namespace {

// A transaction's status asked of the chain question by question, as the wallet asked it before
// one read gave all the depths.
CWalletTxStatus StatusQuestionByQuestion(CWalletChainView& chain, const CWalletTx& wtx)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    CWalletTxStatus st;
    st.fFinal = chain.IsFinal(wtx);
    st.nBranchDepth = chain.GetDepthFromBranch(wtx);
    st.nDepthNoLocks = chain.GetChainDepth(wtx, false);
    st.nDepth = chain.GetChainDepth(wtx, true);
    st.nBlocksToMaturity =
        wtx.IsCoinbaseTx() || wtx.IsCoinstakeTx() ? chain.BlocksUntilMature(wtx) : 0;
    st.fTrusted =
        st.fFinal && (st.nDepth >= 1 || (st.nDepth == 0 && wtx.GetDebit(OWNERSHIP_ALL) > 0));
    return st;
}

typedef std::vector<std::pair<const CWalletTx*, CWalletTxStatus>> StatusList;

// One walk summing credit over the transactions that count: one balance as the wallet summed it,
// one walk per balance.
int64_t OneBalanceWalk(const StatusList& vStatus,
                       const std::function<bool(const CWalletTx&, const CWalletTxStatus&)>& counts,
                       const std::function<int64_t(const CWalletTx&)>& credit)
{
    int64_t nTotal = 0;
    for (const auto& item : vStatus) {
        if (counts(*item.first, item.second))
            nTotal += credit(*item.first);
    }
    return nTotal;
}

bool IsImmatureInChain(const CWalletTxStatus& st)
{
    return st.nBlocksToMaturity > 0 && st.nDepth > 0;
}

}  // namespace

// Floor of the first calls after a new block: getinfo's four balances as the wallet summed them
// before, each status asked of the chain question by question, then four walks.
static void FourBalanceWalks10kTxsAfterNewBlock(benchmark::State& state)
{
    CInfoWallet& w = InfoWallet();
    const CWallet& wallet = *w.pwallet;
    StatusList vStatus;
    for (auto _ : state) {
        LOCK2(cs_main, wallet.cs_wallet);
        w.chain.AdvanceTip();
        vStatus.clear();
        for (const auto& entry : wallet.mapWallet)
            vStatus.emplace_back(&entry.second, StatusQuestionByQuestion(w.chain, entry.second));
        int64_t nSum = OneBalanceWalk(
            vStatus, [](const CWalletTx&, const CWalletTxStatus& st) { return st.fTrusted; },
            [](const CWalletTx& wtx)
                EXCLUSIVE_LOCKS_REQUIRED(cs_main) { return wtx.GetAvailableCredit(); });
        nSum += OneBalanceWalk(
            vStatus, [](const CWalletTx&, const CWalletTxStatus& st) { return st.fTrusted; },
            [](const CWalletTx& wtx)
                EXCLUSIVE_LOCKS_REQUIRED(cs_main) { return wtx.GetAnonymizedCredit(true); });
        nSum += OneBalanceWalk(
            vStatus,
            [](const CWalletTx& wtx, const CWalletTxStatus& st) {
                return wtx.IsCoinbaseTx() && IsImmatureInChain(st);
            },
            [&](const CWalletTx& wtx) { return wallet.GetCredit(wtx, OWNERSHIP_ALL); });
        nSum += OneBalanceWalk(
            vStatus,
            [](const CWalletTx& wtx, const CWalletTxStatus& st) {
                return wtx.IsCoinstakeTx() && IsImmatureInChain(st);
            },
            [&](const CWalletTx& wtx) { return wallet.GetCredit(wtx, OWNERSHIP_ALL); });
        benchmark::DoNotOptimize(nSum);
    }
}
BENCHMARK(FourBalanceWalks10kTxsAfterNewBlock)->Unit(benchmark::kMicrosecond);
