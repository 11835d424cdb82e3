// CMasternodePayments: the payment winners, one signed vote per block height near the tip that
// names the collateral input of the masternode paid and the script to pay. The payments master
// (the node given the payments private key) chooses them ten blocks ahead; every node accepts
// votes signed by the payments public key ("mnw", inventory type 7, "mnget"). One object,
// paymentWinners. cs_paymentWinners guards the votes and the seen-vote map (the keys have their
// keeper's own leaf lock); it is taken after cs_main and the pool's lock, and before cs_vNodes
// and a peer's send lock; never held while the masternode list checks statuses (they take the
// pool's lock).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "chain/blockindex.h"
#include "masternode/signedmessagekeeper.h"
#include "primitives/script.h"
#include "primitives/transaction.h"
#include "util/serialize.h"
#include "util/streams.h"
#include "util/sync.h"
#include "util/uint256.h"

class CNode;

// The minimum masternode protocol paid.
static constexpr int MIN_PAYMENT_PROTOCOL = 95050;
// Votes are sent and accepted for heights from the best height - 10 to the best height + 20.
static constexpr int PAYMENT_VOTES_BEHIND = 10;
static constexpr int PAYMENT_VOTES_AHEAD = 20;
// The project's payments public key ("-masternodepaymentspubkey" overrides it): none, so the
// payments flow stays inert by default.
extern const char* const DEFAULT_PAYMENTS_PUBKEY;

class CPaymentWinnerVote
{
public:
    int32_t nBlockHeight = 0;
    CTxIn vin;
    CScript payee;
    std::vector<unsigned char> vchSig;
    // Recomputed by every node that stores the vote: a received value is never trusted.
    uint64_t score = 0;

    // The absolute difference of the prevout hash and SHA-256d of the height: the inventory
    // hash. Neither the index, the payee nor the signature is covered.
    [[nodiscard]] uint256 GetHash() const;
    [[nodiscard]] std::string SignedText() const;

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        s << nBlockHeight << payee << vin << score << vchSig;
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        s >> nBlockHeight >> payee >> vin >> score >> vchSig;
    }
};

class CMasternodePayments
{
public:
    CMasternodePayments();

    // The first stored vote for the height; false (outputs untouched) when none.
    [[nodiscard]] bool PayeeForBlock(int nHeight, CScript& payeeRet, CTxIn& vinRet) const;
    [[nodiscard]] static int MinPaymentProtocol();
    // The low 64 bits of |SHA-256d(prevout hash) - SHA-256d(block hash)|.
    [[nodiscard]] static uint64_t InputScore(const uint256& hashBlock, const CTxIn& vin);

    // The key votes must verify against (ParsePublicKeyText: the empty text verifies nothing);
    // false with a message when the text is no public key (the key is left as it was).
    [[nodiscard]] bool SetPublicKeyText(const std::string& strHex, std::string& strErrorRet);
    // Decodes the private key once into locked memory; true (and signing enabled) when a vote it
    // signs verifies against the payments public key.
    [[nodiscard]] bool SetPrivKey(const std::string& strSecret);
    [[nodiscard]] bool Sign(CPaymentWinnerVote& vote) const;
    [[nodiscard]] bool CheckSignature(const CPaymentWinnerVote& vote) const;

    // Announces the vote to every peer (inventory type 7).
    void Relay(const CPaymentWinnerVote& vote) const;
    // The stored votes from the best height - 10 to + 20, one "mnw" each.
    void SendWinnersTo(CNode* pnode) const;
    // Removes at most one vote older than max(listed masternodes, 1000) blocks.
    void CleanPaymentList();
    // Chooses, signs, stores and relays the winner of the height.
    bool ProcessBlock(int nHeight);

    // A vote made here or accepted, by hash (inventory and "getdata").
    [[nodiscard]] bool FindSeenVote(const uint256& hash, CPaymentWinnerVote& voteRet) const;
    [[nodiscard]] std::vector<CPaymentWinnerVote> CopyWinners() const;

    // "mnget" and "mnw"; every other command is ignored.
    void ProcessMessage(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv)
        LOCKS_EXCLUDED(cs_main, cs_paymentWinners);

    // The test reset (testonly/testresets.h) empties the votes and keys.
    friend void ResetPaymentWinnersForTests();

private:
    // Tests store votes through it (test/support/masternodetestpeer.h).
    friend class CMasternodeTestPeer;

    mutable CRecursiveMutex cs_paymentWinners ACQUIRED_AFTER(cs_main);

    // Keeps per height the vote whose input scores highest against the block 576 below (ties:
    // the first stored). Takes cs_main for the block hash, so the caller holds cs_main too.
    bool AddWinner(CPaymentWinnerVote& vote) EXCLUSIVE_LOCKS_REQUIRED(cs_main, cs_paymentWinners);
    // Fills the vote's input and payee from the masternode chosen for the height; false when
    // none qualifies.
    bool ChooseWinner(const std::vector<CTxIn>& vecRecent, int nHeight, int nEnabled,
                      uint16_t nDonationDraw, CPaymentWinnerVote& vote)
        EXCLUSIVE_LOCKS_REQUIRED(cs_main) LOCKS_EXCLUDED(cs_paymentWinners);
    // The inputs of the newest votes, newest first, at most nEnabled + 1.
    std::vector<CTxIn> RecentWinners(int nEnabled) const
        EXCLUSIVE_LOCKS_REQUIRED(cs_paymentWinners);
    void ProcessVote(CNode* pfrom, CDataStream& vRecv) LOCKS_EXCLUDED(cs_main, cs_paymentWinners);

    std::vector<CPaymentWinnerVote> vWinners GUARDED_BY(cs_paymentWinners);
    std::map<uint256, CPaymentWinnerVote> mapSeenPaymentVotes GUARDED_BY(cs_paymentWinners);
    int32_t nLastSignedHeight GUARDED_BY(cs_paymentWinners) = 0;
    bool fSignerEnabled GUARDED_BY(cs_paymentWinners) = false;
    CSignedMessageKeeper keys;
};

extern CMasternodePayments paymentWinners;

// The peer-message entry of the payment winners.
void HandlePaymentMessages(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv);
