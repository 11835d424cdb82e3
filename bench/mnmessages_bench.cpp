// Handling 1,000 pings, 1,000 sporks and 1,000 payment votes, each beside its floor: the bare
// CVeilMixSigner::VerifyMessage of the same 1,000 signatures, which every one of them costs.
// The chain is one synthetic tip just signed, so the handlers count it as synced.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../test/support/masternodetestpeer.h"
#include "chain/base58check.h"
#include "chain/blockindex.h"
#include "chain/chainparams.h"
#include "key/ecc.h"
#include "key/key.h"
#include "masternode/chainsync.h"
#include "masternode/masternodeman.h"
#include "masternode/masternodepayments.h"
#include "masternode/mnmessages.h"
#include "masternode/signer.h"
#include "masternode/spork.h"
#include "net/node.h"
#include "script/standard.h"
#include "testonly/testresets.h"
#include "util/clientversion.h"
#include "util/strencodings.h"
#include "util/time.h"

namespace {

// Times three message handlers on prepared batches and, on equal batches, signature checking
// alone. Each benchmark first opens a CMessagesScope, which saves the process's chain globals and
// applies the shared fixture; Pings, Sporks or Votes then signs and serialises the batch before
// any timing starts. HandleAll feeds copies of the streams to a handler after an untimed reset,
// while VerifyAll uses just the texts and signatures. The scope has to come before the batch,
// because the first use of the fixture overwrites the very globals that the scope saves.
constexpr int BATCH = 1000;
constexpr int64_t NOW = 1700000000;

// Sign fills the text and the signature and leaves ss empty; the batch builders then append the
// wire form, so one object serves both the handler and its floor.
struct Signed
{
    std::string strText;
    std::vector<unsigned char> vchSig;
    CDataStream ss{SerTypeNetwork, ProtocolVersion};
};

// The keys, a tip, a peer and the listed masternode every message refers to.
struct MasternodeBench
{
    CSecretKey key;
    CPubKey pubkey;
    std::string strWif;
    CTxIn vin{
        uint256(std::string("7a1f0c5e9b2d4f6a8c0e1d3b5a79f8e6d4c2b0a1928374655647382910abcdef")),
        0};
    CService addr{"1.2.3.4:20000"};
    CNode peer{INVALID_SOCKET, CPeerAddress(CService("127.0.0.1:30000")), "", true};

    MasternodeBench()
    {
        // Function-local statics, so both contexts outlive this constructor and still serve the
        // signing and verifying done later in the process.
        static SigningContextHandle signing;
        static VerifyContextHandle verify;
        // Selected before the key is turned into text, so that strWif is written under the same
        // network under which the two managers read it back below.
        SelectChainParams(NETWORK_TEST);
        const unsigned char secret[32] = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
                                          7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
        if (!key.SetSecret(secret, secret + 32, true))
            std::abort();
        pubkey = key.GetPubKey();
        strWif = CBase58Secret(key).ToString();
        // The tip points into this object, so the fixture must stay where it was built; the static
        // in Fixture() keeps it in place.
        tip.phashBlock = &hashTip;
        tip.nHeight = 5;
        tip.nTime = NOW - 60;
        // Puts the clock at NOW first, which makes the tip 60 seconds old when IsChainSynced is
        // asked.
        Apply();
        const bool fSynced = IsChainSynced();
        if (!fSynced)
            std::abort();
        std::string strError;
        const std::string strPubKey =
            EncodeHex(std::vector<unsigned char>(pubkey.begin(), pubkey.end()));
        // The calls run left to right and stop at the first failure, so both managers have their
        // public key before either is given the private one.
        if (!sporkManager.SetPublicKeyText(strPubKey, strError) ||
            !paymentWinners.SetPublicKeyText(strPubKey, strError) ||
            !sporkManager.SetPrivKey(strWif) || !paymentWinners.SetPrivKey(strWif))
            std::abort();
    }

    // The test network, the clock at NOW and a synced tip of its own, while a benchmark runs.
    void Apply()
    {
        SelectChainParams(NETWORK_TEST);
        OverrideClockTime(NOW);
        LOCK(cs_main);
        // These three globals must describe the same block: the height matches tip.nHeight and the
        // hash is the one tip.phashBlock points to. They change together under cs_main.
        pentryBest = &tip;
        nBestHeight = 5;
        hashBestChain = hashTip;
    }

    // Although declared this far down, it is initialised before the constructor's body runs, so
    // taking its address and calling Apply there is sound.
    const uint256 hashTip{uint64_t(12345)};
    CBlockIndexEntry tip;

    Signed Sign(const std::string& strText) const
    {
        Signed s;
        s.strText = strText;
        std::string strError;
        if (!veilmixSigner.SignMessage(strText, strError, s.vchSig, key))
            std::abort();
        return s;
    }

    // The masternode, listed with this key as its masternode key, seen just now (no relays).
    void ListMasternode()
    {
        // Clearing first leaves exactly one entry however many rounds have run, and undoes
        // whatever the previous round's pings changed in it.
        masternodeMan.Clear();
        CMasternodeEntry entry(addr, vin, pubkey, {}, NOW - 100, pubkey, 95605, CScript(), 0);
        entry.nLastSeen = NOW;
        LOCK(CMasternodeTestPeer::ListLock(masternodeMan));
        CMasternodeTestPeer::Entries(masternodeMan).push_back(entry);
    }
};

MasternodeBench& Fixture()
{
    static MasternodeBench fixture;
    return fixture;
}

// One benchmark's run on the fixture's tip, clock and network; the process's own tip, height,
// clock, network and an empty list after it, so that no other benchmark reads them.
class CMessagesScope
{
public:
    CMessagesScope() : network(GetCurrentParams().GetNetworkKind())
    {
        {
            // Must precede the call to Fixture() below: its constructor also runs Apply, and
            // saving afterwards would record the benchmark's tip as the process's own. The network
            // is saved earlier still, in the initialiser list.
            LOCK(cs_main);
            pentryBefore = pentryBest;
            nHeightBefore = nBestHeight;
            hashBefore = hashBestChain;
        }
        Fixture().Apply();
    }
    ~CMessagesScope()
    {
        masternodeMan.Clear();
        OverrideClockTime(0);
        SelectChainParams(network);
        LOCK(cs_main);
        // Afterwards no global points at the fixture's tip any more; the pointer, height and hash
        // go back under one lock, as they were taken.
        pentryBest = pentryBefore;
        nBestHeight = nHeightBefore;
        hashBestChain = hashBefore;
    }
    CMessagesScope(const CMessagesScope&) = delete;
    CMessagesScope& operator=(const CMessagesScope&) = delete;

private:
    const ChainNetwork network;
    CBlockIndexEntry* pentryBefore = nullptr;
    int32_t nHeightBefore = -1;
    uint256 hashBefore;
};

// The batch arrives already signed, so the loop times verification alone. A single failed check
// aborts, since a refused signature would make the floor meaningless.
void VerifyAll(benchmark::State& state, const std::vector<Signed>& vSigned)
{
    std::string strError;
    for (auto _ : state) {
        for (const Signed& s : vSigned) {
            if (!veilmixSigner.VerifyMessage(Fixture().pubkey, s.vchSig, s.strText, strError))
                std::abort();
        }
    }
    state.SetItemsProcessed(state.iterations() * vSigned.size());
}

std::vector<Signed> Pings()
{
    std::vector<Signed> v;
    for (int i = 0; i < BATCH; i++) {
        // Times run from NOW - 3000 to NOW - 2001, one second apart, so each ping has its own text
        // and signature and none is dated ahead of the clock.
        const int64_t sigTime = NOW - 3000 + i;
        Signed s = Fixture().Sign(PingSignedText(Fixture().addr, sigTime, false));
        // The time and the flag written here must equal those in the signed text, or the signature
        // would not match the message.
        s.ss << Fixture().vin << s.vchSig << sigTime << false;
        v.push_back(std::move(s));
    }
    return v;
}

std::vector<Signed> Sporks()
{
    std::vector<Signed> v;
    for (int i = 0; i < BATCH; i++) {
        CSignedSpork spork;
        // Ids 10000 to 10999, none repeated, so no spork replaces another and the count checked in
        // Sporks1000 can reach BATCH.
        spork.nSporkID = 10000 + i;
        spork.nValue = NOW;
        spork.nTimeSigned = NOW;
        Signed s = Fixture().Sign(spork.SignedText());
        spork.vchSig = s.vchSig;
        s.ss << spork;
        v.push_back(std::move(s));
    }
    return v;
}

std::vector<Signed> Votes()
{
    std::vector<Signed> v;
    const CScript payee = BuildScriptForDestination(CTxDestination(Fixture().pubkey.GetKeyId()));
    for (int i = 0; i < BATCH; i++) {
        CPaymentWinnerVote vote;
        // Heights cycle through 1 to 20: i = 0 and i = 20 both give 1, i = 19 gives 20. Each
        // height thus gets 50 votes, each from a different vin.
        vote.nBlockHeight = 1 + i % 20;
        vote.vin = CTxIn(uint256(uint64_t(1000 + i)), 0);
        vote.payee = payee;
        Signed s = Fixture().Sign(vote.SignedText());
        vote.vchSig = s.vchSig;
        s.ss << vote;
        v.push_back(std::move(s));
    }
    return v;
}

// Each round starts from fReset's state and hands every message to fHandle.
template <typename Reset, typename Handle>
void HandleAll(benchmark::State& state, const std::vector<Signed>& v, Reset fReset, Handle fHandle)
{
    for (auto _ : state) {
        state.PauseTiming();
        fReset();
        state.ResumeTiming();
        for (const Signed& s : v) {
            // Reading consumes a stream, so each round works on a copy and leaves the batch intact
            // for the next. The copy falls inside the timed part.
            CDataStream ss = s.ss;
            fHandle(ss);
        }
    }
    state.SetItemsProcessed(state.iterations() * v.size());
}

std::string PubKeyHex()
{
    return EncodeHex(std::vector<unsigned char>(Fixture().pubkey.begin(), Fixture().pubkey.end()));
}

void MasternodePings(benchmark::State& state)
{
    const CMessagesScope scope;
    HandleAll(
        state, Pings(), [] { Fixture().ListMasternode(); },
        [](CDataStream& ss) { masternodeMan.ProcessMessage(&Fixture().peer, "vmeep", ss); });
}

void MasternodePingsVerifyFloor(benchmark::State& state)
{
    const CMessagesScope scope;
    VerifyAll(state, Pings());
}

void Sporks1000(benchmark::State& state)
{
    const CMessagesScope scope;
    HandleAll(
        state, Sporks(),
        [] {
            // The public key is set again after the reset, so every round starts with the key that
            // the batch was signed for.
            ResetSporksForTests();
            std::string strError;
            (void)sporkManager.SetPublicKeyText(PubKeyHex(), strError);
        },
        [](CDataStream& ss) { sporkManager.ProcessMessage(&Fixture().peer, "spork", ss); });
    // Looks at what the last round left behind: fewer active sporks than messages would mean the
    // handler refused some, and the time would then measure refusals.
    if (sporkManager.ActiveSporks().size() != BATCH)
        std::abort();
}

void SporksVerifyFloor(benchmark::State& state)
{
    const CMessagesScope scope;
    VerifyAll(state, Sporks());
}

void PaymentVotes(benchmark::State& state)
{
    const CMessagesScope scope;
    HandleAll(
        state, Votes(),
        [] {
            ResetPaymentWinnersForTests();
            std::string strError;
            (void)paymentWinners.SetPublicKeyText(PubKeyHex(), strError);
        },
        [](CDataStream& ss) { paymentWinners.ProcessMessage(&Fixture().peer, "mnw", ss); });
    // The 1,000 votes name 20 different heights and one payee, so 20 winners are expected, not one
    // per vote.
    if (paymentWinners.CopyWinners().size() != 20)
        std::abort();
}

void PaymentVotesVerifyFloor(benchmark::State& state)
{
    const CMessagesScope scope;
    VerifyAll(state, Votes());
}

}  // namespace

BENCHMARK(MasternodePings)->Unit(benchmark::kMillisecond);
BENCHMARK(MasternodePingsVerifyFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(Sporks1000)->Unit(benchmark::kMillisecond);
BENCHMARK(SporksVerifyFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(PaymentVotes)->Unit(benchmark::kMillisecond);
BENCHMARK(PaymentVotesVerifyFloor)->Unit(benchmark::kMillisecond);
