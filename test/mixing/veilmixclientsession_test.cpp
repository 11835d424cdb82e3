// The client's side of a session, one step at a time on the first client: the status answers,
// the check and signing of the joint transaction, the outcome, the submission's round windows,
// the hand-over's refusals and the masternode's texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mixclientfixture.h"
#include "script/verify.h"
#include "support/testveilmixpool.h"

namespace {

using mixtest::MixClientTest;

// Drives one client's pool directly: tests write its session fields by hand and call a single
// step, instead of running a whole session. Results are read from the pool, from the wallet's coin
// locks and from the messages queued on the client's link.
class MixClientStepTest : public MixClientTest
{
protected:
    CTestVeilmixPool& Pool() { return *vClients[0]->pool; }
    CWallet& Wallet() { return *vClients[0]->wallet; }
    CNode* Link() { return vClients[0]->link.get(); }

    // The first client's entry: its two denomination coins to two outputs of its own, the
    // coins locked in the wallet as the wallet's preparation leaves them.
    void SetEntry()
    {
        const mixtest::Participant& p = vParticipants[0];
        std::vector<CTxIn> vin;
        for (const COutPoint& coin : p.vDenomCoins) {
            CTxIn txin(coin);
            // The coin's index is used directly on the funding transaction's outputs, so the
            // denomination coins must all come from that transaction.
            txin.spentScriptPubKey = p.txFunding.vout[coin.n].scriptPubKey;
            vin.push_back(txin);
        }
        vOwnOut = OwnOutputs();
        // The pool's lock is taken before the wallet's further down; code added here should keep
        // that order.
        LOCK(Pool().cs_veilmix);
        CVeilmixEntry entry;
        // Two coins of ONE pay two outputs of ONE, so the entry's amount is 2 * ONE and no fee is
        // left over.
        ASSERT_TRUE(entry.Add(vin, 2 * ONE, p.collateral, vOwnOut, 0));
        // The entry replaces whatever was there, so a test that calls this in a loop has exactly
        // one entry on each pass.
        Pool().entries = {entry};
        Pool().lockedInputs = vin;
        Pool().state = POOL_STATE_SIGNING;
        Pool().sessionID = 7;
        Pool().fSessionJoined = true;
        LOCK(Wallet().cs_wallet);
        // Both coins are locked so that CoinsLocked can later show whether a step gave them back.
        for (const CTxIn& txin : vin)
            Wallet().LockOutput(txin.prevout);
    }

    // Builds the same two outputs on every call, from fixed keys, so a test can name them before
    // SetEntry has filled vOwnOut.
    static std::vector<CTxOut> OwnOutputs()
    {
        return {CTxOut(ONE, txbuild::PayToKeyHash(txbuild::Key(40))),
                CTxOut(ONE, txbuild::PayToKeyHash(txbuild::Key(41)))};
    }

    // A joint transaction: the first client's coins and another's, the outputs given.
    CTransaction Joint(const std::vector<CTxOut>& vout) const
    {
        CTransaction tx;
        tx.nTime = static_cast<uint32_t>(GetUnixTime());
        // The other participant's coin comes first and the client's two follow in reverse order,
        // at 2 and 1. Signing has to find its inputs by outpoint; taking them by position would
        // pick the wrong ones.
        tx.vin = {CTxIn(vParticipants[1].vDenomCoins[0]), CTxIn(vParticipants[0].vDenomCoins[1]),
                  CTxIn(vParticipants[0].vDenomCoins[0])};
        tx.vout = vout;
        return tx;
    }

    // True while at least one of the coins is locked. A false result therefore proves that both
    // are free, but a true one does not prove that both are held.
    bool CoinsLocked()
    {
        for (const COutPoint& coin : vParticipants[0].vDenomCoins) {
            if (Wallet().IsOutputLocked(coin.hash, coin.n))
                return true;
        }
        return false;
    }

    // Filled by SetEntry and empty before it, so a joint transaction that uses it must be built
    // afterwards.
    std::vector<CTxOut> vOwnOut;
};

TEST_F(MixClientStepTest, SignsItsInputsWhenEveryOutputIsPaid)
{
    SetEntry();
    const CTxOut other(ONE, txbuild::PayToKeyHash(txbuild::Key(42)));
    // The client's outputs are also moved, to positions 2 and 1, so the check that they are paid
    // cannot rely on their place either.
    const CTransaction tx = Joint({other, vOwnOut[1], vOwnOut[0]});
    LOCK(Pool().cs_veilmix);
    EXPECT_TRUE(Pool().SignFinalTransaction(tx, Link()));
    const std::vector<std::string> vSent = SentOf(Link(), "vms");
    // Both signed inputs travel in one message, as a vector.
    ASSERT_EQ(vSent.size(), 1u);
    std::vector<CTxIn> vSigned;
    CDataStream ss = mnwire::StreamOf(vSent[0]);
    ss >> vSigned;
    // Inputs 2 and 1 are the client's, in the order of its entry.
    ASSERT_EQ(vSigned.size(), 2u);
    EXPECT_EQ(vSigned[0].prevout, tx.vin[2].prevout);
    EXPECT_EQ(vSigned[1].prevout, tx.vin[1].prevout);
    // Puts the signed inputs back at their own positions, as a receiver would have to. Input 0
    // belongs to the other participant and stays unsigned.
    CTransaction txSigned = tx;
    txSigned.vin[2] = vSigned[0];
    txSigned.vin[1] = vSigned[1];
    for (uint32_t n : {1u, 2u}) {
        // Verification passes despite the unsigned input 0, because ANYONECANPAY commits to the
        // signer's own input and not to the others.
        EXPECT_TRUE(VerifyInputAgainstPrevTx(vParticipants[0].txFunding, txSigned, n, 0, 0));
        // The last byte of the signature push is the hash type ALL|ANYONECANPAY.
        const std::vector<unsigned char> vch(txSigned.vin[n].scriptSig.begin(),
                                             txSigned.vin[n].scriptSig.end());
        // A short push starts with its length, so vch[0] is also the index of the last pushed
        // byte: with a length of 71, the signature data is at 1 to 71. The value 0x81 is ALL
        // (0x01) with ANYONECANPAY (0x80).
        EXPECT_EQ(vch[vch[0]], 0x81) << n;
    }
    // Signing does not end the session: the coins stay reserved until the outcome is known.
    EXPECT_TRUE(CoinsLocked());
}

TEST_F(MixClientStepTest, RefusesAJointTransactionThatShortChangesIt)
{
    const CTxOut other(ONE, txbuild::PayToKeyHash(txbuild::Key(42)));
    const std::vector<CTxOut> vOwn = OwnOutputs();
    // In the first row only one of the client's two outputs is present. The second matches both,
    // but they add up to 2 * ONE - 1, so the count alone is not enough. In the third, ONE - ONE +
    // 2 * ONE gives exactly the expected 2 * ONE, and the negative value must be what refuses it.
    const struct
    {
        const char* pszCase;
        std::vector<CTxOut> vout;
        const char* pszCounts;
    } cases[] = {
        {"an output missing", {other, vOwn[0]}, "1 entries 2 target"},
        {"an output paid less",
         {vOwn[0], CTxOut(ONE - 1, vOwn[1].scriptPubKey)},
         "2 entries 2 target"},
        // Values that would sum to the right total only by wrapping or going negative.
        {"an output value out of range",
         {vOwn[0], CTxOut(-ONE, vOwn[1].scriptPubKey), CTxOut(2 * ONE, vOwn[1].scriptPubKey)},
         "3 entries 2 target"},
    };
    for (const auto& c : cases) {
        // A refusal resets the pool and frees the coins, so each case needs the entry set up
        // again.
        SetEntry();
        const std::string strLog = txbuild::LoggedBy([&] {
            LOCK(Pool().cs_veilmix);
            EXPECT_FALSE(Pool().SignFinalTransaction(Joint(c.vout), Link())) << c.pszCase;
        });
        EXPECT_NE(strLog.find(std::string("CVeilmixPool::Sign - My entries are not correct! "
                                          "Refusing to sign. ") +
                              c.pszCounts + ". \n"),
                  std::string::npos)
            << c.pszCase << ": " << strLog;
        // A refusal must leave no signature on the link, since one that had been sent could not be
        // taken back.
        EXPECT_TRUE(SentOf(Link(), "vms").empty()) << c.pszCase;
        EXPECT_FALSE(CoinsLocked()) << c.pszCase;
        LOCK(Pool().cs_veilmix);
        // The refusal drops the whole session: entries and locked inputs are gone and the pool is
        // idle.
        EXPECT_EQ(Pool().state, POOL_STATE_IDLE) << c.pszCase;
        EXPECT_TRUE(Pool().entries.empty()) << c.pszCase;
        EXPECT_TRUE(Pool().lockedInputs.empty()) << c.pszCase;
    }
}

TEST_F(MixClientStepTest, AJointTransactionWithoutItsInputsIsSignedByNobody)
{
    SetEntry();
    CTransaction tx = Joint(vOwnOut);
    // Only input 0, the other participant's, is left, while the outputs still pay the client in
    // full. The output check passes and there is nothing to sign, so the call succeeds without
    // sending a message.
    tx.vin.resize(1);
    LOCK(Pool().cs_veilmix);
    EXPECT_TRUE(Pool().SignFinalTransaction(tx, Link()));
    EXPECT_TRUE(SentOf(Link(), "vms").empty());
}

TEST_F(MixClientStepTest, StatusAnswers)
{
    // Each row gives the session before, the answer received and the state expected after it. An
    // accepted join takes over session 77 and moves to the queue, whatever state the answer names.
    // A rejection depends on the session: before joining it asks for a retry and leaves the state
    // alone, after joining it ends in the error state.
    const struct
    {
        const char* pszCase;
        int32_t nSessionBefore;
        bool fJoinedBefore;
        int32_t nState, nEntries, nAccepted;
        const char* pszText;
        int32_t nSession;
        int32_t nStateAfter;
        int32_t nSessionAfter;
        bool fRetry;
    } cases[] = {
        {"a status broadcast", 0, false, POOL_STATE_SIGNING, 2, MIX_STATUS_RESET, "", 0,
         POOL_STATE_SIGNING, 0, false},
        {"the join accepted", 0, false, POOL_STATE_ACCEPTING_ENTRIES, 0, MIX_STATUS_ACCEPTED, "",
         77, POOL_STATE_QUEUE, 77, false},
        {"the join refused", 0, false, POOL_STATE_ACCEPTING_ENTRIES, 0, MIX_STATUS_REJECTED,
         "Masternode queue is full.", 0, POOL_STATE_ACCEPTING_ENTRIES, 0, true},
        {"the entry refused", 77, true, POOL_STATE_ACCEPTING_ENTRIES, 1, MIX_STATUS_REJECTED,
         "Transaction not valid.", 77, POOL_STATE_ERROR, 77, false},
    };
    for (const auto& c : cases) {
        SetEntry();
        LOCK(Pool().cs_veilmix);
        // SetEntry leaves a joined session with an entry, so these fields are overwritten with the
        // row's starting point. The wallet's coin locks are kept, because their release is checked
        // below.
        Pool().entries.clear();
        Pool().state = POOL_STATE_ACCEPTING_ENTRIES;
        Pool().sessionID = c.nSessionBefore;
        Pool().fSessionJoined = c.fJoinedBefore;
        // A marker value: it must survive an answer with an empty text and be replaced by any
        // other.
        Pool().autoMixResult = "before";
        Pool().nAcceptedTotal = 0;
        EXPECT_TRUE(Pool().StatusUpdate(c.nState, c.nEntries, c.nAccepted, c.pszText, c.nSession))
            << c.pszCase;
        EXPECT_EQ(Pool().state, c.nStateAfter) << c.pszCase;
        EXPECT_EQ(Pool().sessionID, c.nSessionAfter) << c.pszCase;
        EXPECT_EQ(Pool().entriesCount, c.nEntries) << c.pszCase;
        EXPECT_EQ(Pool().TakeRetryRequest(), c.fRetry) << c.pszCase;
        // Taking the request clears it, so one refusal leads to one retry.
        EXPECT_FALSE(Pool().TakeRetryRequest()) << c.pszCase;
        EXPECT_EQ(Pool().autoMixResult,
                  *c.pszText ? std::string("Masternode: ") + c.pszText : std::string("before"))
            << c.pszCase;
        // Only the refused join gives the coins back at once.
        EXPECT_EQ(CoinsLocked(), !c.fRetry) << c.pszCase;
        // The total starts at zero, so after one answer it equals that answer's status value; a
        // reset status leaves it at zero.
        EXPECT_EQ(Pool().nAcceptedTotal, c.nAccepted == MIX_STATUS_RESET ? 0 : c.nAccepted)
            << c.pszCase;
        if (c.nStateAfter == POOL_STATE_ERROR) {
            EXPECT_EQ(Pool().lastSessionMessage, c.pszText);
            // An ended session ignores further answers.
            EXPECT_FALSE(Pool().StatusUpdate(POOL_STATE_QUEUE, 0, MIX_STATUS_ACCEPTED, "", 9));
            EXPECT_EQ(Pool().state, POOL_STATE_ERROR);
        }
        // Most rows leave the coins locked; they are released here so that the next SetEntry
        // starts from free coins.
        Pool().ReleaseLockedInputs();
    }
}

TEST_F(MixClientStepTest, MasternodeTextsAreCutAndCleaned)
{
    const std::string strLong = "line\none\x01\x1f\x7f " + std::string(300, 'x');
    // Control bytes are removed before the cut: the long text becomes "lineone " and 300 x, of
    // which 255 bytes remain, 8 and 247 x. Only the escape byte of a colour sequence goes, so its
    // printable "[31m" stays. In the last row the two-byte character occupies bytes 255 and 256,
    // so a cut at 255 would split it and the text ends at 254.
    const struct
    {
        std::string strIn;
        std::string strOut;
    } cases[] = {
        {"Masternode queue is full.", "Masternode queue is full."},
        {"a\r\nb\tc\x1b[31m", "abc[31m"},
        {strLong, ("lineone " + std::string(300, 'x')).substr(0, 255)},
        // A character of two bytes that the cut would halve goes whole.
        {std::string(254, 'y') + "\xc3\xa9" + "z", std::string(254, 'y')},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SanitizeMasternodeText(c.strIn), c.strOut);

    // The text reaches the pool, the log and the status cleaned.
    {
        LOCK(Pool().cs_veilmix);
        Pool().state = POOL_STATE_ACCEPTING_ENTRIES;
        // Makes the link the session's masternode, so the answer below comes from the peer the
        // client is dealing with.
        Pool().nSessionMasternodeNode = Link()->id;
    }
    vClients[0]->context.fMixing = true;
    CDataStream ss(SerTypeNetwork, ProtocolVersion);
    // The fields must be streamed in the order the handler reads them, with the text last; it
    // holds a newline and a bell character to be removed.
    ss << int32_t(0) << int32_t(POOL_STATE_ACCEPTING_ENTRIES) << int32_t(0)
       << int32_t(MIX_STATUS_REJECTED) << std::string("bad\ntext\x07!");
    const std::string strLog =
        txbuild::LoggedBy([&] { Pool().HandleMixingMessages(Link(), "vmsu", ss); });
    // A newline that got through would let a masternode start a log line of its own.
    EXPECT_EQ(strLog.find("bad\n"), std::string::npos) << strLog;
    LOCK(Pool().cs_veilmix);
    // The displayed result carries the "Masternode: " prefix, while the session message keeps the
    // bare text.
    EXPECT_EQ(Pool().autoMixResult, "Masternode: badtext!");
    EXPECT_EQ(Pool().lastSessionMessage, "badtext!");
}

TEST_F(MixClientStepTest, OutcomeOfTheSession)
{
    for (const bool fError : {false, true}) {
        SetEntry();
        LOCK(Pool().cs_veilmix);
        // Cleared on each pass: the success comes first and sets a height, which the error pass
        // would otherwise appear to have recorded.
        Pool().nLastSuccessHeight = 0;
        Pool().CompletedTransaction(fError, fError ? MIX_ERR_BAD_TX : MIX_MSG_SUCCESS);
        // Success and failure clean up alike: the pool is idle, the entry is gone and the coins
        // are free. Only the message and the success height differ.
        EXPECT_EQ(Pool().state, POOL_STATE_IDLE);
        EXPECT_TRUE(Pool().entries.empty());
        EXPECT_FALSE(CoinsLocked());
        EXPECT_EQ(Pool().lastSessionMessage,
                  fError ? "Transaction not valid." : "Transaction created successfully.");
        // A success counts the spacing from the current block.
        EXPECT_EQ(Pool().nLastSuccessHeight, fError ? 0 : context.BestHeight());
    }
}

TEST_F(MixClientStepTest, SubmissionTriesTheRoundWindowsInOrder)
{
    // One attempt is made for each round below the configured number, then a last one without a
    // round limit. With 2 rounds that gives 0, 1 and all; with 0 only the last is left.
    const struct
    {
        int nRounds;
        std::vector<std::string> vLines;
    } cases[] = {
        {2, {"denominate for 0 rounds", "denominate for 1 rounds", "denominate for all rounds"}},
        {0, {"denominate for all rounds"}},
    };
    // The round setting is a global, so its value is kept here and put back after the loop.
    const int nRoundsBefore = nVeilmixRounds;
    for (const auto& c : cases) {
        nVeilmixRounds = c.nRounds;
        // No session denomination: the wallet selects nothing to submit.
        g_veilmixPoolView.Install(vClients[0]->view.get());
        std::string strLog = txbuild::LoggedBy([&] {
            LOCK(Pool().cs_veilmix);
            EXPECT_FALSE(Pool().SubmitDenominate());
        });
        // Each search starts behind the previous match, so the lines must appear in the listed
        // order; the search after the loop then proves that no further attempt follows.
        size_t nPos = 0;
        for (const std::string& strLine : c.vLines) {
            const size_t nFound = strLog.find(strLine, nPos);
            ASSERT_NE(nFound, std::string::npos) << strLine << " in " << strLog;
            nPos = nFound + strLine.size();
        }
        EXPECT_EQ(strLog.find("denominate for", nPos), std::string::npos) << strLog;
        LOCK(Pool().cs_veilmix);
        EXPECT_EQ(Pool().autoMixResult, "Error: Can't select current denominated inputs");
    }
    nVeilmixRounds = nRoundsBefore;
}

TEST_F(MixClientStepTest, HandOverRefusals)
{
    const mixtest::Participant& p = vParticipants[0];
    const std::vector<CTxIn> vin = {CTxIn(p.vDenomCoins[0])};
    const std::vector<CTxOut> vout = {CTxOut(ONE, txbuild::PayToKeyHash(txbuild::Key(40)))};
    // Each row fails exactly one of the three conditions and meets the others, so the logged
    // refusal can only come from that one.
    const struct
    {
        const char* pszCase;
        bool fCollateral, fJoined, fDisk;
        const char* pszLog;
    } cases[] = {
        {"no collateral", false, true, true, "Veilmix collateral not set"},
        {"no session", true, false, true, "No Masternode has been selected yet."},
        {"disk full", true, true, false, "Not enough disk space, disabling Veilmix."},
    };
    for (const auto& c : cases) {
        // Switched on again for each case, because the full disk turns mixing off.
        vClients[0]->context.fMixing = true;
        vClients[0]->context.fDiskSpace = c.fDisk;
        {
            LOCK(Wallet().cs_wallet);
            Wallet().LockOutput(vin[0].prevout);
        }
        const std::string strLog = txbuild::LoggedBy([&] {
            LOCK(Pool().cs_veilmix);
            // A default transaction stands for a collateral that was never set.
            Pool().collateralTx = c.fCollateral ? p.collateral : CTransaction();
            Pool().fSessionJoined = c.fJoined;
            Pool().state = POOL_STATE_QUEUE;
            Pool().nSessionMasternodeNode = Link()->id;
            Pool().SendVeilmixDenominate(vin, vout, ONE);
        });
        EXPECT_NE(strLog.find(c.pszLog), std::string::npos) << c.pszCase << ": " << strLog;
        // No entry may reach the masternode on any of these paths.
        EXPECT_TRUE(SentOf(Link(), "vmi").empty()) << c.pszCase;
        // Without a collateral nothing was taken over; otherwise the coins are free again.
        EXPECT_EQ(Wallet().IsOutputLocked(vin[0].prevout.hash, vin[0].prevout.n), !c.fCollateral)
            << c.pszCase;
        // Only the lack of disk space disables mixing; a missing collateral or session refuses
        // this hand-over and leaves mixing on.
        EXPECT_EQ(vClients[0]->context.IsMixingEnabled(), c.fDisk) << c.pszCase;
        LOCK(Pool().cs_veilmix);
        EXPECT_TRUE(Pool().entries.empty()) << c.pszCase;
        EXPECT_TRUE(Pool().lockedInputs.empty()) << c.pszCase;
        // The case without a collateral leaves the coin locked, so it is freed here to give the
        // next case the same start.
        Wallet().UnlockOutput(vin[0].prevout);
    }
}

}  // namespace
