// Sending through the wallet model on a funded file-backed wallet: every prepare status at its
// boundary (nothing committed, the change key back in the pool), commits to a plain and to a
// stealth recipient (the fee paid is the one confirmed; the transaction read by the independent
// decoder; the stealth payment found from the receiver's side by the independent reference; the
// note recorded under its output), the fee question answered no, a refused commit, and the
// address-book rules after a send.
#include "qt/pendingsendtransaction.h"
#include "walletsend_fixture.h"

#include "chain/base58check.h"
#include "key/stealth.h"
#include "support/busylock.h"
#include "support/command.h"
#include "support/hex.h"
#include "util/uisignals.h"
#include "validation/sporkservices.h"
#include "wallet/spend_reference.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <chrono>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace sendtest;

using SendTest = FundedWalletTest;

// Each case runs one prepareSend against the same four coins and never commits, so all cases see
// the same balance. Pool keys and wallet size are recorded before a case and compared after it,
// which catches a failing status that leaves something behind.
TEST_F(SendTest, EveryPrepareStatusAtItsBoundary)
{
    // One coin just above the instant-lock maximum: its change is dust and goes to the fee.
    const CTransaction funding =
        Fund({10 * COIN, 90 * COIN, 2000 * COIN, 1000 * COIN + 1000000 + 50000});
    // Pins the spend to output 3. Left free, the selection could take the 2000 coin, whose change
    // would lift the outputs over 1000 coins and fail the one instant-lock case meant to pass.
    CCoinSelection justUnderMax;
    justUnderMax.setSelected.insert(COutPoint(funding.GetHash(), 3));
    const std::string a = ForeignAddress(), b = ForeignAddress(), c = ForeignAddress();
    const CAmount balance = model->balance();
    // The coins add up to 10 + 90 + 2000 + 1000 = 3100, plus the 1050000 extra units. The two
    // balance cases below depend on this exact sum.
    ASSERT_EQ(balance, 3100 * COIN + 1050000);
    // Twelve two-byte letters and one x. Cutting at 24 bytes drops just the x and splits no
    // letter, so the two note cases differ by one byte and show that the limit counts bytes, not
    // characters.
    const std::string note25 =
        "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
        "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9x";  // 13 characters, 25 bytes
    struct Case
    {
        const char* what;
        QList<SendCoinsRecipient> recipients;
        WalletModel::SendStatus status;
        // Cases that name no fee, mixing flag or selection take these defaults. The order of the
        // last three members matters, because the table fills them by position.
        CAmount payTxFee = 100000;
        bool mixingOnly = false;
        const CCoinSelection* selection = nullptr;
    };
    auto noted = [](SendCoinsRecipient r, const std::string& note) {
        r.narration = QString::fromStdString(note);
        return r;
    };
    const std::vector<Case> cases = {
        // clang-format off
        {"no recipients", {}, WalletModel::OK},
        // The address is checked before the amount.
        {"bad address and zero amount", {To("nonsense", 0)}, WalletModel::InvalidAddress},
        {"zero amount", {To(a, 0)}, WalletModel::InvalidAmount},
        {"negative amount", {To(a, -5)}, WalletModel::InvalidAmount},
        {"same address twice", {To(a, COIN), To(a, 2 * COIN)}, WalletModel::DuplicateAddress},
        {"one unit over the balance", {To(a, balance + 1)}, WalletModel::AmountExceedsBalance},
        {"the balance exactly, no room for the fee", {To(a, balance)},
         WalletModel::AmountWithFeeExceedsBalance},
        {"instant lock at its maximum", {To(a, 1000 * COIN, "", true)}, WalletModel::OK, 100000,
         false, &justUnderMax},
        {"instant lock one unit over", {To(a, 1000 * COIN + 1, "", true)},
         WalletModel::SwiftlockAmountTooHigh},
        // The built transaction's change puts its outputs over the maximum.
        {"instant lock with large change", {To(a, 500 * COIN, "", true)},
         WalletModel::SwiftlockAmountTooHigh},
        {"fee at ten coins a recipient", {To(a, COIN), To(b, COIN), To(c, COIN)}, WalletModel::OK,
         3000000000LL},
        {"fee one unit over", {To(a, COIN), To(b, COIN), To(c, COIN)}, WalletModel::InsaneFee,
         3000000001LL},
        {"note of 24 bytes", {noted(To(a, COIN), note25.substr(0, 24))}, WalletModel::OK},
        {"note of 25 bytes", {noted(To(a, COIN), note25)}, WalletModel::NarrationTooLong},
        {"unlocked for mixing only", {To(a, COIN)}, WalletModel::WalletUnlockedForMixingOnly,
         100000, true},
        // The wallet refuses a dust amount for a reason of its own: reported, status 8.
        {"the wallet's own refusal", {To(a, 1)}, WalletModel::TransactionCreationFailedReported},
        // clang-format on
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Both settings are written for every case, so the 30-coin fee or the mixing-only flag of
        // one case does not carry over into the next.
        nPayTxFee = k.payTxFee;
        wallet->fUnlockForMixingOnly = k.mixingOnly;
        const std::set<CKeyID> pool = PoolKeys();
        const size_t nTx = WalletSize();
        QSignalSpy messages(model.get(), &WalletModel::message);
        {
            // The pending send ends with this block, so the pool is compared below when no
            // reservation of this case is still open.
            PendingSendTransaction pending(k.recipients);
            EXPECT_EQ(model->prepareSend(pending, k.selection).status, k.status);
            // Tells how far the preparation got. Bad recipients, an amount over the balance and a
            // mixing-only wallet are turned away before a change key is taken. The fee, note and
            // instant-lock limits and the wallet's own refusal come after it, so those failures
            // hold a key that must return to the pool.
            EXPECT_EQ(pending.changeKey() != nullptr,
                      !k.recipients.isEmpty() && !k.mixingOnly &&
                          k.status != WalletModel::InvalidAddress &&
                          k.status != WalletModel::InvalidAmount &&
                          k.status != WalletModel::DuplicateAddress &&
                          k.status != WalletModel::AmountExceedsBalance);
            // An empty recipient list also answers OK, but it takes no change key and has no
            // transaction to measure.
            if (k.status == WalletModel::OK && !k.recipients.isEmpty()) {
                EXPECT_TRUE(pending.isPrepared());
                EXPECT_EQ(pending.transactionSize(), pending.transaction()->SerializedSize());
                // With COIN at 100000000 this is 30 coins, ten for each of the three recipients.
                // The built fee must equal it exactly, which places the case on the limit and not
                // merely below it.
                if (k.payTxFee == 3000000000LL) {
                    EXPECT_EQ(pending.fee(), 3000000000LL);
                }
            }
        }
        // The comparison counts as 1 or 0: one message for the status that says the failure was
        // already reported, none for any other.
        EXPECT_EQ(messages.size(), k.status == WalletModel::TransactionCreationFailedReported);
        if (!messages.isEmpty()) {
            EXPECT_EQ(messages[0][3].toUInt(), 0x10000402u);
        }
        EXPECT_EQ(PoolKeys(), pool);
        EXPECT_EQ(WalletSize(), nTx);
        // The list is not cleared between cases, so a transaction accepted in an earlier case
        // would still show here.
        EXPECT_TRUE(chain.vAccepted.empty());
    }
    wallet->fUnlockForMixingOnly = false;
}

// The lock-limit spork as the send reads it: stored, with the value the test sets.
class LockLimitSpork final : public CSporkServices
{
public:
    // Builds the map afresh on each call, so a test can change nMaxCoins between sends without
    // installing the object again. Only the id and the value are filled in; the other fields keep
    // their defaults.
    std::map<int, CSignedSpork> ActiveSporks() const override
    {
        CSignedSpork spork;
        spork.nSporkID = SPORK_5_MAX_VALUE;
        spork.nValue = nMaxCoins;
        return {{SPORK_5_MAX_VALUE, spork}};
    }
    // In whole coins, not units: 999 here becomes a limit of 99900000000 units.
    int64_t nMaxCoins = 1000;
};

// The send's instant-lock limit takes the lock check's guard: a spork value whose amount in units
// lies above the range sets no limit, one below it refuses every instant-lock send, and the
// largest value the product fits limits as any other.
TEST_F(SendTest, InstantLockLimitAtTheEdgesOfTheAmountRange)
{
    const CTransaction funding = Fund({1000 * COIN + 1000000 + 50000});
    // The same coin and the same 1000-coin payment serve every case, so only the spork value
    // decides the status. The 1050000 units left over are dust that joins the fee, which keeps the
    // outputs at 1000 coins.
    CCoinSelection whole;
    whole.setSelected.insert(COutPoint(funding.GetHash(), 0));
    const std::string a = ForeignAddress();
    LockLimitSpork sporks;
    // Declared after sporks, so it is destroyed before the object it refers to.
    CScopedInstall<CSporkServices> installed(g_sporkServices, sporks);
    constexpr int64_t MAX = std::numeric_limits<int64_t>::max();
    constexpr int64_t MIN = std::numeric_limits<int64_t>::min();
    // MAX / COIN is 92233720368, whose product 9223372036800000000 still fits. One more coin would
    // give 9223372036900000000, above the largest int64_t, so the limit becomes MAX. Division
    // rounds toward zero, so MIN / COIN is -92233720368 and still fits as well; the extra -1 is
    // what takes the product below the range, where the limit becomes MIN.
    const struct
    {
        int64_t nMaxCoins;
        CAmount nLimit;
        WalletModel::SendStatus status;
    } cases[] = {
        {999, 99900000000LL, WalletModel::SwiftlockAmountTooHigh},
        {MAX / COIN, MAX / COIN * COIN, WalletModel::OK},
        {MAX / COIN + 1, MAX, WalletModel::OK},
        {MAX, MAX, WalletModel::OK},
        {MIN / COIN - 1, MIN, WalletModel::SwiftlockAmountTooHigh},
        {MIN, MIN, WalletModel::SwiftlockAmountTooHigh},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nMaxCoins);
        sporks.nMaxCoins = c.nMaxCoins;
        // Checks the limit by itself before the send, so a wrong status can be told apart from a
        // wrong product.
        EXPECT_EQ(WalletModel::swiftlockMaximum(), c.nLimit);
        PendingSendTransaction pending(QList<SendCoinsRecipient>{To(a, 1000 * COIN, "", true)});
        EXPECT_EQ(model->prepareSend(pending, &whole).status, c.status);
    }
    EXPECT_TRUE(chain.vAccepted.empty());
}

// Follows one send from preparation to the wallet's record. The hash and fee are noted before the
// commit, then compared with the fee asked about, the transaction the chain accepted and the sums
// worked out from its inputs and outputs.
TEST_F(SendTest, APlainSendCommitsWhatWasConfirmed)
{
    Fund({10 * COIN, 3 * COIN});
    const std::string a = ForeignAddress();
    PendingSendTransaction pending({To(a, 4 * COIN, "Shop \"A\"")});
    ASSERT_EQ(model->prepareSend(pending, nullptr).status, WalletModel::OK);
    // Taken before the commit: a transaction rebuilt or signed again on the way would have another
    // hash and fail the comparison below.
    const uint256 prepared = pending.transaction()->GetHash();
    const CAmount nFee = pending.fee();
    QSignalSpy sent(model.get(), &WalletModel::coinsSent);
    ASSERT_EQ(model->commitSend(pending, nullptr).status, WalletModel::OK);
    // The fee asked about and paid is the one shown, and the very transaction is committed.
    EXPECT_EQ(vAskedFees, std::vector<int64_t>{nFee});
    ASSERT_EQ(chain.vAccepted, std::vector<uint256>{prepared});
    const CWalletTx* wtx = wallet->FindWalletTx(prepared);
    ASSERT_NE(wtx, nullptr);
    const DecodedTx decoded = DecodeIndependently(*wtx, PrevScripts(*wtx));
    int64_t nOut = 0;
    bool fPaid = false;
    for (const auto& out : decoded.outputs) {
        nOut += out.first;
        // Gathered over all outputs, because the test does not rely on whether the payment or the
        // change comes first.
        fPaid |=
            out.first == 4 * COIN &&
            out.second == ScriptHex(BuildScriptForDestination(CBase58Address(a).GetDestination()));
    }
    EXPECT_TRUE(fPaid);
    for (const std::string& in : decoded.inputs)
        EXPECT_EQ(in, "ok");
    // Works the fee out again without asking the model: the value of the coins spent, less the
    // outputs. The lookup needs no null check, since every input spends a coin this wallet was
    // funded with.
    int64_t nIn = 0;
    for (const CTxIn& txin : wtx->vin)
        nIn += wallet->FindWalletTx(txin.prevout.hash)->vout[txin.prevout.n].nValue;
    EXPECT_EQ(nIn - nOut, nFee);
    EXPECT_EQ(sent.size(), 1);
    LOCK(wallet->cs_wallet);
    EXPECT_EQ(wallet->mapAddressBook.at(CBase58Address(a).GetDestination()), "Shop \"A\"");
}

// Sends to an address of a second wallet, then plays the receiver with that wallet's private keys
// and an outside script. The sender's own code therefore does not vouch for itself.
TEST_F(SendTest, AStealthSendIsFoundByTheReceiver)
{
    Fund({10 * COIN});
    CWallet receiver;
    std::string strError;
    CStealthAddress sx;
    ASSERT_TRUE(receiver.NewStealthAddress(strError, "", sx)) << strError;
    SendCoinsRecipient r = To(sx.Encoded(), 2 * COIN, "friend");
    r.narration = "thanks";
    PendingSendTransaction pending({r});
    ASSERT_EQ(model->prepareSend(pending, nullptr).status, WalletModel::OK);
    const CAmount nFee = pending.fee();
    ASSERT_EQ(model->commitSend(pending, nullptr).status, WalletModel::OK);
    EXPECT_EQ(vAskedFees, std::vector<int64_t>{nFee});
    ASSERT_EQ(chain.vAccepted.size(), 1u);
    const CWalletTx* wtx = wallet->FindWalletTx(chain.vAccepted[0]);
    ASSERT_NE(wtx, nullptr);
    const DecodedTx decoded = DecodeIndependently(*wtx, PrevScripts(*wtx));
    // The marker: OP_RETURN, the 33-byte ephemeral key, OP_RETURN, the cipher text.
    std::string ephemeral, cipher, paidHash;
    size_t nPayment = 0;
    for (size_t i = 0; i < decoded.outputs.size(); i++) {
        const std::string& s = decoded.outputs[i].second;
        // Offsets count hex digits, two to a byte. 6a21 is OP_RETURN and a push of 33 bytes, so
        // the key fills digits 4 to 69, the second OP_RETURN stands at 70, the cipher's length
        // byte at 72 and the cipher itself starts at 74.
        if (s.rfind("6a21", 0) == 0) {
            EXPECT_EQ(decoded.outputs[i].first, 0);
            ephemeral = s.substr(4, 66);
            ASSERT_EQ(s.substr(70, 2), "6a");
            cipher = s.substr(74, 2 * std::stoul(s.substr(72, 2), nullptr, 16));
        } else if (decoded.outputs[i].first == 2 * COIN) {
            // Fifty digits are the 25 bytes of a pay-to-public-key-hash script. Its three leading
            // bytes take six digits, and the 20-byte hash is the next 40. The payment is
            // recognised by its amount, as the change from 10 coins is nearer 8.
            ASSERT_EQ(s.size(), 50u);
            paidHash = s.substr(6, 40);
            nPayment = i;
        }
    }
    // Without these two checks a missing marker or payment would only surface later as a confusing
    // script failure.
    ASSERT_FALSE(ephemeral.empty());
    ASSERT_FALSE(paidHash.empty());
    const std::string d = testsupport::ToHex(sx.scan_privkey.begin(), sx.scan_privkey.end());
    const std::string b = testsupport::ToHex(sx.spend_privkey.begin(), sx.spend_privkey.end());
    bool ok = false;
    const std::string script =
        "/usr/bin/python3 " PELMORA_SOURCE_DIR "/test/data/stealth_payment_ref.py ";
    // The script gets the scan key, the spend key and the ephemeral key joined by colons. It
    // prints four words, and the first three are read only to reach the hash.
    std::istringstream recv(
        testtools::RunCommand(script + "recv " + d + ":" + b + ":" + ephemeral, ok));
    ASSERT_TRUE(ok);
    std::string shared, oneTime, secret, hash160;
    recv >> shared >> oneTime >> secret >> hash160;
    EXPECT_EQ(hash160, paidHash);
    const std::string note =
        testtools::RunCommand(script + "dec " + d + ":" + b + ":" + ephemeral + ":" + cipher, ok);
    ASSERT_TRUE(ok);
    const std::string thanks = "thanks";
    // Six letters make twelve hex digits. The cut leaves out whatever the command prints after
    // them, such as a line end.
    EXPECT_EQ(note.substr(0, 12), testsupport::ToHex(thanks.begin(), thanks.end()));
    LOCK(wallet->cs_wallet);
    // The key carries the output's index, so the note must sit under the payment found above and
    // not under the marker or the change.
    EXPECT_EQ(wtx->mapValue.at("n_" + std::to_string(nPayment)), "thanks");
    CStealthAddress stored;
    // Built from the encoded text alone, so it has no label of its own. The label compared below
    // comes from the entry the wallet stored.
    ASSERT_TRUE(stored.SetEncoded(sx.Encoded()));
    ASSERT_TRUE(wallet->stealthAddresses.count(stored));
    EXPECT_EQ(wallet->stealthAddresses.find(stored)->label, "friend");
}

// Two ways for a prepared send to stop: the user declines the fee, or the chain refuses the
// transaction. Both use the same address, so a single lookup at the end shows that neither label
// was stored.
TEST_F(SendTest, ANoOrARefusalCommitsNothingAndLabelsNothing)
{
    Fund({10 * COIN});
    const std::string a = ForeignAddress();
    const std::set<CKeyID> pool = PoolKeys();
    {
        fAnswer = false;
        PendingSendTransaction pending({To(a, COIN, "no")});
        ASSERT_EQ(model->prepareSend(pending, nullptr).status, WalletModel::OK);
        EXPECT_EQ(model->commitSend(pending, nullptr).status, WalletModel::SendAborted);
        EXPECT_TRUE(chain.vAccepted.empty());
    }
    // Compared after the block above has ended the pending send, and before the second attempt
    // takes a key of its own.
    EXPECT_EQ(PoolKeys(), pool);
    {
        fAnswer = true;
        // The user agrees this time, so the failure can only come from the refused acceptance.
        chain.fAcceptToPool = false;
        PendingSendTransaction pending({To(a, COIN, "refused")});
        ASSERT_EQ(model->prepareSend(pending, nullptr).status, WalletModel::OK);
        EXPECT_EQ(model->commitSend(pending, nullptr).status, WalletModel::TransactionCommitFailed);
    }
    LOCK(wallet->cs_wallet);
    EXPECT_EQ(wallet->mapAddressBook.count(CBase58Address(a).GetDestination()), 0u);
}

TEST_F(SendTest, LabelsAfterSendsFollowTheRecipients)
{
    Fund({10 * COIN, 10 * COIN, 10 * COIN});
    const std::string a = ForeignAddress();
    const CTxDestination dest = CBase58Address(a).GetDestination();
    int nNotices = 0;
    auto conn = wallet->NotifyAddressBookChanged.connect(
        [&](CWallet*, const CTxDestination&, const std::string&, bool, ChangeType) { nNotices++; });
    // The second number is the running total of notices. The first send adds the label, the second
    // clears it to an empty one, and the third finds it already empty and sends no notice, so the
    // total stays at 2.
    for (const auto& step :
         std::vector<std::pair<std::string, int>>{{"first", 1}, {"", 2}, {"", 2}}) {
        PendingSendTransaction pending({To(a, COIN, step.first)});
        ASSERT_EQ(model->prepareSend(pending, nullptr).status, WalletModel::OK);
        ASSERT_EQ(model->commitSend(pending, nullptr).status, WalletModel::OK);
        // Held only to the end of this step, so the next send starts without the lock.
        LOCK(wallet->cs_wallet);
        EXPECT_EQ(wallet->mapAddressBook.at(dest), step.first);
        EXPECT_EQ(nNotices, step.second);
    }
    // The handler writes to a local variable by reference, and the wallet outlives this function,
    // so the connection must end here.
    conn.disconnect();
}

}  // namespace

namespace {

// Coin control's queries: change counted under the address its coins came from, outputs of
// given outpoints with their depth, and locked coins.
TEST_F(SendTest, CoinControlQueries)
{
    // One coin of 10 pays 4 to a foreign address, which leaves the change as the wallet's only
    // spendable coin. The queries below rely on there being just one.
    const CTransaction funding = Fund({10 * COIN});
    CTxDestination fundingDest;
    ASSERT_TRUE(ExtractScriptDestination(funding.vout[0].scriptPubKey, fundingDest));
    const QString fundingAddress = QString::fromStdString(CBase58Address(fundingDest).ToString());
    PendingSendTransaction pending({To(ForeignAddress(), 4 * COIN)});
    ASSERT_EQ(model->prepareSend(pending, nullptr).status, WalletModel::OK);
    ASSERT_EQ(model->commitSend(pending, nullptr).status, WalletModel::OK);
    const CTransaction sent = *pending.transaction();
    // The first block confirms the send and the empty one goes on top, which gives the depth of 2
    // expected below.
    Connect({sent});
    Connect({});

    QMap<QString, std::vector<CSpendableOutput>> grouped;
    ASSERT_TRUE(model->groupedSpendableOutputs(grouped));
    // The change pays a key of its own, yet it is listed under the address that was funded,
    // because the grouping follows the change back to the coin it came from.
    ASSERT_EQ(grouped.keys(), QList<QString>{fundingAddress});
    for (CRecursiveMutex* lock : {&cs_main, &wallet->cs_wallet}) {
        // A busy core is not waited for: nothing is read, and the dialog tries again later.
        testsupport::BusyLock<CRecursiveMutex> busy(*lock, std::chrono::milliseconds(10000));
        QMap<QString, std::vector<CSpendableOutput>> none;
        EXPECT_FALSE(model->groupedSpendableOutputs(none));
        EXPECT_TRUE(none.isEmpty());
        // Proves that the call came back while the lock was still taken, and not because the hold
        // had run out.
        EXPECT_TRUE(busy.stillHeld());
    }
    ASSERT_EQ(grouped[fundingAddress].size(), 1u);
    EXPECT_EQ(grouped[fundingAddress][0].tx->GetHash(), sent.GetHash());

    std::vector<CSpendableOutput> outputs;
    // The second outpoint names a transaction the wallet does not have. It is skipped without
    // failing the query, so one output comes back for two asked.
    ASSERT_TRUE(model->outputsForOutpoints(
        {COutPoint(sent.GetHash(), 0), COutPoint(uint256(std::string("ab")), 0)}, outputs));
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs[0].nDepth, 2);

    COutPoint change(sent.GetHash(), grouped[fundingAddress][0].i);
    EXPECT_FALSE(model->isOutputLocked(change.hash, change.n));
    model->lockOutput(change);
    EXPECT_TRUE(model->isOutputLocked(change.hash, change.n));
    std::vector<COutPoint> locked;
    model->lockedOutputs(locked);
    EXPECT_EQ(locked, std::vector<COutPoint>{change});
    // With a coin selection only the chosen, spendable, unlocked coins count.
    CCoinSelection chosen;
    chosen.setSelected.insert(change);
    // The chosen coin is locked at this point and counts for nothing. Once unlocked it makes up
    // the whole balance, since it is the only coin left.
    EXPECT_EQ(model->balance(&chosen), 0);
    model->unlockOutput(change);
    EXPECT_FALSE(model->isOutputLocked(change.hash, change.n));
    EXPECT_EQ(model->balance(&chosen), model->balance());
    CCoinSelection spent;
    // The funding coin was used up by the send, so choosing it adds nothing even though the wallet
    // still knows its transaction.
    spent.setSelected.insert(COutPoint(funding.GetHash(), 0));
    EXPECT_EQ(model->balance(&spent), 0);
}

}  // namespace
