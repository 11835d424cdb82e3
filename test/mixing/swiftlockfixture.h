// The in-process harness of the instant-lock tests: the mixing harness's test chain with its
// memory pool and funded participants, 31 masternodes listed on collaterals of that chain with
// keys of their own, and one Swiftlock state on a context whose role and sync flags the test
// sets; the chain's lock lookups are pointed at that state. Votes are signed here with the
// masternodes' keys; the byte forms are checked against the independent writer elsewhere.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "masternode/masternodeman.h"
#include "masternode/signer.h"
#include "mixfixture.h"
#include "mixing/swiftlock.h"
#include "validation/anchoredtx.h"
#include "validation/mixingservices.h"

namespace sltest {

constexpr int MASTERNODES = 31;

class TestSwiftlockContext : public CSwiftlockContext
{
public:
    bool fLite = false;
    bool fMasternode = false;
    bool fSynced = true;
    CTxIn vinLocal;
    CSecretKey keyLocal;
    std::vector<CInv> vAnnounced;

    bool IsLiteMode() const override { return fLite; }
    bool IsMasternode() const override { return fMasternode; }
    bool IsChainSynced() const override { return fSynced; }
    CTxIn LocalMasternodeVin() const override { return vinLocal; }
    bool LocalMasternodeKey(CSecretKey& keyRet) const override
    {
        keyRet = keyLocal;
        return keyLocal.IsValid();
    }
    void AnnounceInventory(const CInv& inv) override { vAnnounced.push_back(inv); }
    mutable std::atomic<int> nLookups{0};
    mutable std::atomic<int> nRankings{0};
    int RankOf(const CTxIn& vin, int64_t nBlockHeight) const override
    {
        nRankings++;
        return CSwiftlockContext::RankOf(vin, nBlockHeight);
    }
    bool LookupTransaction(const uint256& txid, CTransaction& txRet) const override
    {
        nLookups++;
        return CSwiftlockContext::LookupTransaction(txid, txRet);
    }

    [[nodiscard]] bool Announced(int nType, const uint256& hash) const
    {
        for (const CInv& inv : vAnnounced)
            if (inv.type == nType && inv.hash == hash)
                return true;
        return false;
    }
};

// The chain's lock lookups, answered by the test's state.
class TestMixingServices : public CMixingServices
{
public:
    explicit TestMixingServices(CSwiftlock& slIn) : sl(slIn) {}
    bool FindLockedInput(const COutPoint& outpoint, uint256& txidRet) const override
    {
        return sl.FindLockedInput(outpoint, txidRet);
    }
    bool FindTransactionLock(const uint256& txid, int& nVoteCountRet,
                             int64_t& nTimeoutRet) const override
    {
        return sl.FindTransactionLock(txid, nVoteCountRet, nTimeoutRet);
    }

private:
    CSwiftlock& sl;
};

class SwiftlockTest : public mixtest::MixingPoolTest
{
protected:
    void SetUp() override
    {
        MixingPoolTest::SetUp();
        masternodeMan.Clear();
        std::vector<CTxOut> vOut;
        for (int i = 0; i < MASTERNODES; i++)
            vOut.emplace_back(COIN, txbuild::PayToKeyHash(MasternodeKey(i)));
        txCollaterals = Fund(vOut);
        for (int i = 0; i < MASTERNODES; i++) {
            ListMasternode(Voter(i), MasternodeKey(i).GetPubKey(),
                           ("127.0.0.1:" + std::to_string(21000 + i)).c_str());
        }
        sl = std::make_unique<CSwiftlock>(slContext);
        services = std::make_unique<TestMixingServices>(*sl);
        g_mixingServices.Install(services.get());
        pfrom = vParticipants[0].pnode;
    }

    void TearDown() override
    {
        g_mixingServices.Install(nullptr);
        services.reset();
        sl.reset();
        MixingPoolTest::TearDown();
    }

    static CSecretKey MasternodeKey(int i)
    {
        return txbuild::Key(static_cast<unsigned char>(100 + i));
    }
    CTxIn Voter(int i) const { return CTxIn(txCollaterals.GetHash(), static_cast<uint32_t>(i)); }

    // Index of the listed masternode with that rank for the height.
    int AtRank(int nRank, int64_t nHeight) const
    {
        for (int i = 0; i < MASTERNODES; i++) {
            if (masternodeMan.RankOf(Voter(i), nHeight, SWIFTLOCK_MIN_PROTOCOL, true) == nRank)
                return i;
        }
        return -1;
    }

    // Masternode i's vote, signed with its key (another key when given).
    CConsensusVote Vote(int i, const uint256& txHash, int32_t nHeight,
                        const CSecretKey* pkey = nullptr) const
    {
        CConsensusVote vote;
        vote.vinVoter = Voter(i);
        vote.txHash = txHash;
        vote.nBlockHeight = nHeight;
        std::string strError;
        EXPECT_TRUE(veilmixSigner.SignMessage(vote.SignedText(), strError, vote.vchSig,
                                              pkey ? *pkey : MasternodeKey(i)));
        return vote;
    }

    // The log while the state takes the message from the peer.
    template <typename T>
    std::string Send(const std::string& strCommand, const T& payload, CNode* pnode = nullptr)
    {
        CDataStream ss(SerTypeNetwork, ProtocolVersion);
        ss << payload;
        return txbuild::LoggedBy(
            [&] { sl->ProcessMessage(pnode ? pnode : pfrom, strCommand, ss); });
    }

    // Votes of the masternodes ranked 1 to nVotes for the height.
    void SendTopVotes(const uint256& txHash, int32_t nHeight, int nVotes, int nFirstRank = 1)
    {
        for (int r = nFirstRank; r < nFirstRank + nVotes; r++)
            (void)Send("txlvote", Vote(AtRank(r, nHeight), txHash, nHeight));
    }

    // Participant i's first coin to a fresh key-hash output, less the fee, signed.
    CTransaction Payment(size_t i, int64_t nFee = SWIFTLOCK_MIN_REQUEST_FEE,
                         unsigned char nTo = 30) const
    {
        const mixtest::Participant& p = vParticipants[i];
        CTransaction tx = txbuild::Spend(
            {p.vDenomCoins[0]}, {CTxOut(ONE - nFee, txbuild::PayToKeyHash(txbuild::Key(nTo)))},
            static_cast<uint32_t>(GetUnixTime()));
        txbuild::SignAll(tx, {&p.txFunding});
        return tx;
    }

    // Blocks until the participants' coins are nDepth deep.
    void DeepenTo(int nDepth)
    {
        const int nNow = InputConfirmationDepth(CTxIn(vParticipants[0].vDenomCoins[0]));
        ASSERT_LE(nNow, nDepth);
        AddWorkBlocks(nDepth - nNow);
        ASSERT_EQ(InputConfirmationDepth(CTxIn(vParticipants[0].vDenomCoins[0])), nDepth);
    }

    // The record's vote count; -100 when there is no record.
    int VoteCount(const uint256& txid) const
    {
        int nVotes = 0;
        int64_t nTimeout = 0;
        return sl->FindTransactionLock(txid, nVotes, nTimeout) ? nVotes : -100;
    }
    bool Locked(const COutPoint& outpoint, uint256* ptxid = nullptr) const
    {
        uint256 txid;
        const bool f = sl->FindLockedInput(outpoint, txid);
        if (ptxid)
            *ptxid = txid;
        return f;
    }

    int BestHeightNow() const
    {
        LOCK(cs_main);
        return nBestHeight;
    }

    TestSwiftlockContext slContext;
    std::unique_ptr<CSwiftlock> sl;
    std::unique_ptr<TestMixingServices> services;
    CTransaction txCollaterals;
    CNode* pfrom = nullptr;
};

}  // namespace sltest
