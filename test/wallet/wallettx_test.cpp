/*
 * Checks the stored form of a wallet transaction from two sides, and then the in-memory rules for
 * its spent flags, cached sums and display time. One test stores records in a real wallet file and
 * compares what a separate Python reader prints, line by line; the others work on streams and
 * objects in memory. Written and ReadBack form the round trip most record tests use, while the
 * reading test writes its bytes by hand so it can hold combinations of notes and summary byte of
 * its own choosing. The transactions come from MakeWalletTx, whose seed fixes the input index and
 * time, so expected values can be worked out by hand.
 */
#include "wallet/wallettx.h"

#include "util/clientversion.h"
#include "util/strencodings.h"
#include "wallet/walletdb.h"
#include "walletfile_fixture.h"
#include "wallettx_util.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using WalletTxTest = WalletFileTest;

CDataStream Written(const CWalletTx& wtx)
{
    CDataStream ss(DB_STREAM_TYPE, DB_STREAM_VERSION);
    ss << wtx;
    return ss;
}

// Takes the stream by value, so reading consumes a copy and the caller's stream keeps its unread
// bytes. Leftover bytes are not checked here; the external reader's trailing count covers that.
CWalletTx ReadBack(CDataStream ss)
{
    CWalletTx wtx;
    ss >> wtx;
    return wtx;
}

// The fields of a "tx" record as the independent Python reader prints them.
std::vector<std::string> ReferenceFields(const std::string& strFile, const uint256& txid)
{
    bool ok = false;
    const std::string out =
        testtools::RunCommand(ReferenceReader() + " tx '" + strFile + "' " + txid.ToString(), ok);
    // This has to be EXPECT, since the ASSERT macros need a function returning void. After a
    // failed run the lines are still returned, so the caller's comparison fails as well.
    EXPECT_TRUE(ok) << out;
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string Field(const std::string& name, const std::string& value)
{
    return name + "=" + value;
}
// Without this overload a string literal would pick the template below, because turning it into
// std::string needs a user-defined conversion, and std::to_string does not accept a pointer.
std::string Field(const std::string& name, const char* value)
{
    return name + "=" + value;
}
template <typename T>
std::string Field(const std::string& name, T value)
{
    return name + "=" + std::to_string(value);
}

}  // namespace

// A record read field by field by an independent reader holds the layout: the anchored
// transaction, supporting transactions, the notes with the reserved keys, order form, times,
// the from-me flag and the spent summary, nothing after.
TEST_F(WalletTxTest, RecordLayoutMatchesIndependentReader)
{
    // Seed 7 gives an input spending output 7, and the three outputs are worth 1000, 2000 and
    // 3000. The scripts appear below as hex: OP_1 is 51, OP_DUP followed by OP_2 is 7652.
    CWalletTx wtx = MakeWalletTx(7, 3);
    wtx.hashBlock = uint256(std::string("0b"));
    wtx.vMerkleBranch = {uint256(std::string("c1")), uint256(std::string("c2"))};
    wtx.nIndex = 4;
    wtx.vtxPrev.push_back(CAnchoredTx(MakeWalletTx(8)));
    wtx.mapValue["comment"] = "hi";
    wtx.vOrderForm = {{"Message", "paid"}};
    wtx.fTimeReceivedIsTxTime = 1;
    wtx.nTimeReceived = 1700000000;
    wtx.fFromMe = true;
    wtx.strFromAccount = "savings";
    // One spent output out of three makes the flag text 010 while the summary byte is 1, so the
    // record shows both forms with different content.
    wtx.MarkSpent(1);

    struct Case
    {
        const char* name;
        // The value -1 means no position, and then no "n" note is written; likewise a smart time
        // of 0 leaves out "timesmart".
        int64_t nOrderPos;
        uint32_t nTimeSmart;
        std::vector<std::string> reservedFields;  // the reserved keys among the notes, in order
    };
    const std::vector<Case> cases = {
        // clang-format off
        {"no position, no smart time", -1, 0,
         {Field("mapValue[comment]", "hi"), Field("mapValue[fromaccount]", "savings"),
          Field("mapValue[spent]", "010")}},
        {"position and smart time", 12, 1700000100,
         {Field("mapValue[comment]", "hi"), Field("mapValue[fromaccount]", "savings"),
          Field("mapValue[n]", "12"), Field("mapValue[spent]", "010"),
          Field("mapValue[timesmart]", "1700000100")}},
        // clang-format on
    };
    for (const Case& c : cases) {
        wtx.nOrderPos = c.nOrderPos;
        wtx.nTimeSmart = c.nTimeSmart;
        // Neither field changed above enters the hash, so both passes store under the same id. The
        // second pass must replace the first record for the reader to print the new notes.
        const uint256 txid = wtx.GetHash();
        {
            // The inner scope destroys the database handle before DetachFiles runs and before
            // another process opens the file by its path.
            CWalletDB db("wallet.dat", "cr+");
            ASSERT_TRUE(db.StoreTransaction(txid, wtx));
        }
        DetachFiles();

        // The whole vector is compared at the end, so order and length count too: a missing, extra
        // or moved field fails the test.
        std::vector<std::string> expected = {
            Field("nVersion", 1),
            Field("nTime", wtx.nTime),
            Field("vin.count", 1),
            Field("vin[0].prevout.hash", wtx.vin[0].prevout.hash.ToString()),
            Field("vin[0].prevout.n", 7),
            Field("vin[0].scriptSig", "51"),
            Field("vin[0].nSequence", 4294967295u),
            Field("vout.count", 3),
            Field("vout[0].nValue", 1000),
            Field("vout[0].scriptPubKey", "7652"),
            Field("vout[1].nValue", 2000),
            Field("vout[1].scriptPubKey", "7652"),
            Field("vout[2].nValue", 3000),
            Field("vout[2].scriptPubKey", "7652"),
            Field("nLockTime", 0),
            Field("hashBlock", wtx.hashBlock.ToString()),
            Field("vMerkleBranch.count", 2),
            Field("vMerkleBranch[0]", wtx.vMerkleBranch[0].ToString()),
            Field("vMerkleBranch[1]", wtx.vMerkleBranch[1].ToString()),
            Field("nIndex", 4),
            Field("vtxPrev.count", 1),
        };
        // A supporting transaction carries only the transaction and its block anchor. Its list
        // therefore stops at nIndex, with the unset anchor showing as a zero hash, an empty branch
        // and -1.
        const std::vector<std::string> prev = {
            "nVersion=1",
            Field("nTime", wtx.vtxPrev[0].nTime),
            "vin.count=1",
            Field("vin[0].prevout.hash", wtx.vtxPrev[0].vin[0].prevout.hash.ToString()),
            "vin[0].prevout.n=8",
            "vin[0].scriptSig=51",
            "vin[0].nSequence=4294967295",
            "vout.count=1",
            "vout[0].nValue=1000",
            "vout[0].scriptPubKey=7652",
            "nLockTime=0",
            Field("hashBlock", uint256().ToString()),
            "vMerkleBranch.count=0",
            "nIndex=-1"};
        for (const std::string& line : prev)
            expected.push_back("vtxPrev[0]." + line);
        // The count includes the reserved keys as well as the ordinary note: 3 in the first case
        // and 5 in the second.
        expected.push_back(Field("mapValue.count", c.reservedFields.size()));
        expected.insert(expected.end(), c.reservedFields.begin(), c.reservedFields.end());
        // The literals are wrapped in std::string because a braced list in a range-for needs one
        // common element type, and Field returns std::string.
        for (const std::string& line :
             {std::string("vOrderForm.count=1"), std::string("vOrderForm[0]=Message=paid"),
              Field("fTimeReceivedIsTxTime", 1), Field("nTimeReceived", 1700000000),
              Field("fFromMe", 1), Field("fSpent", 1), Field("trailing", 0)})
            expected.push_back(line);

        EXPECT_EQ(ReferenceFields(FilePath("wallet.dat").string(), txid), expected) << c.name;

        // Writing left the object's notes alone, and reading gives every field back.
        EXPECT_EQ(wtx.mapValue, (WalletValueMap{{"comment", "hi"}})) << c.name;
        // This read goes through a fresh in-memory stream, not the file, so it tests the C++
        // reader separately from the Python one.
        const CWalletTx read = ReadBack(Written(wtx));
        EXPECT_EQ(read.mapValue, wtx.mapValue) << c.name;
        EXPECT_EQ(read.vfSpent, (std::vector<bool>{false, true, false})) << c.name;
        EXPECT_EQ(read.strFromAccount, "savings") << c.name;
        EXPECT_EQ(read.nOrderPos, c.nOrderPos) << c.name;
        EXPECT_EQ(read.nTimeSmart, c.nTimeSmart) << c.name;
        EXPECT_EQ(read.vOrderForm, wtx.vOrderForm) << c.name;
        EXPECT_EQ(read.nTimeReceived, 1700000000u) << c.name;
        EXPECT_TRUE(read.fFromMe) << c.name;
        EXPECT_EQ(read.hashBlock, wtx.hashBlock) << c.name;
        EXPECT_EQ(read.vMerkleBranch, wtx.vMerkleBranch) << c.name;
        EXPECT_EQ(read.nIndex, 4) << c.name;
        ASSERT_EQ(read.vtxPrev.size(), 1u) << c.name;
        EXPECT_EQ(read.vtxPrev[0].GetHash(), wtx.vtxPrev[0].GetHash()) << c.name;
        EXPECT_EQ(read.GetHash(), txid) << c.name;
    }
}

// Without a "spent" text the summary byte stands for every output; the reserved keys never
// stay among the notes, whatever the record held.
TEST(WalletTxRecord, SpentSummaryAndReservedKeysOnReading)
{
    const CWalletTx base = MakeWalletTx(1, 3);
    struct Case
    {
        const char* name;
        WalletValueMap mapStored;
        bool fSummary;
        std::vector<bool> vfExpected;
        std::string strAccount;
        int64_t nOrderPos;
        uint32_t nTimeSmart;
    };
    // In the text, any character other than 0 counts as spent, so "1x0" gives true, true, false
    // even with summary 0. A short text is not padded: "01" on three outputs yields two flags, and
    // summary 1 does not fill in the third.
    const std::vector<Case> cases = {
        // clang-format off
        {"no spent text, summary 1", {}, true, {true, true, true}, "", -1, 0},
        {"no spent text, summary 0", {}, false, {false, false, false}, "", -1, 0},
        {"spent text rules over the summary", {{"spent", "1x0"}}, false, {true, true, false}, "",
         -1, 0},
        {"spent text shorter than the outputs", {{"spent", "01"}}, true, {false, true}, "", -1, 0},
        {"every reserved key",
         {{"fromaccount", "acct"}, {"version", "31500"}, {"n", "42"}, {"timesmart", "77"},
          {"note", "kept"}}, false, {false, false, false}, "acct", 42, 77},
        // clang-format on
    };
    for (const Case& c : cases) {
        CDataStream ss(DB_STREAM_TYPE, DB_STREAM_VERSION);
        // The fields must follow the record order exactly, with the same widths. The cast writes
        // only the anchored part of base, and the uint32_t values fix the two time fields at four
        // bytes each; a plain bool supplies each of the last two flags.
        ss << static_cast<const CAnchoredTx&>(base) << std::vector<CAnchoredTx>() << c.mapStored
           << std::vector<std::pair<std::string, std::string>>() << uint32_t(0) << uint32_t(5)
           << false << c.fSummary;
        const CWalletTx read = ReadBack(ss);
        EXPECT_EQ(read.vfSpent, c.vfExpected) << c.name;
        EXPECT_EQ(read.strFromAccount, c.strAccount) << c.name;
        EXPECT_EQ(read.nOrderPos, c.nOrderPos) << c.name;
        EXPECT_EQ(read.nTimeSmart, c.nTimeSmart) << c.name;
        // "version" has no matching field to compare, so its absence from the notes is the only
        // thing checked for it.
        for (const char* pszKey : {"fromaccount", "version", "spent", "n", "timesmart"})
            EXPECT_EQ(read.mapValue.count(pszKey), 0u) << c.name << " " << pszKey;
    }
}

TEST(WalletTxRecord, TruncatedRecordFailsToRead)
{
    const CDataStream full = Written(MakeWalletTx(1));
    const std::string bytes = full.UnreadString();
    // The byte cut off is the spent summary, the last field of the record. Everything before it
    // still reads, so the exception has to come from the very last read.
    CDataStream ss(bytes.begin(), bytes.end() - 1, DB_STREAM_TYPE, DB_STREAM_VERSION);
    CWalletTx wtx;
    EXPECT_THROW(ss >> wtx, std::ios_base::failure);
}

// The transaction id covers the transaction fields only.
TEST(WalletTxRecord, WalletFieldsLeaveTheTransactionIdAlone)
{
    CWalletTx wtx = MakeWalletTx(3, 2);
    const uint256 txid = wtx.GetHash();
    wtx.mapValue["comment"] = "x";
    wtx.nTimeReceived = 99;
    wtx.nOrderPos = 3;
    wtx.fFromMe = true;
    wtx.MarkSpent(0);
    wtx.hashBlock = uint256(std::string("01"));
    wtx.vtxPrev.push_back(CAnchoredTx(MakeWalletTx(4)));
    EXPECT_EQ(wtx.GetHash(), txid);
    EXPECT_EQ(ReadBack(Written(wtx)).GetHash(), txid);
}

// Marking resizes the flags to the outputs and clears only the available-credit cache, and
// only when a flag changes; an index past the outputs throws with the operation's name.
TEST(WalletTxRecord, SpentFlagsAndTheirCache)
{
    CWalletTx wtx = MakeWalletTx(5, 3);
    // Both cache flags are raised by hand, which lets the test tell a selective reset from one
    // that clears everything.
    wtx.fAvailableCreditCached = true;
    wtx.fCreditCached = true;
    wtx.MarkSpent(2);
    EXPECT_EQ(wtx.vfSpent, (std::vector<bool>{false, false, true}));
    EXPECT_FALSE(wtx.fAvailableCreditCached);
    EXPECT_TRUE(wtx.fCreditCached);

    wtx.fAvailableCreditCached = true;
    // Output 2 is already marked, so nothing changes and the cache flag raised just before must
    // survive.
    wtx.MarkSpent(2);
    EXPECT_TRUE(wtx.fAvailableCreditCached);
    EXPECT_TRUE(wtx.IsSpent(2));
    EXPECT_FALSE(wtx.IsSpent(0));

    wtx.MarkUnspent(2);
    EXPECT_FALSE(wtx.fAvailableCreditCached);
    EXPECT_FALSE(wtx.IsSpent(2));

    wtx.vfSpent.clear();
    // The index is checked against the three outputs, not the stored flags, so with no flags at
    // all output 1 simply reads as unspent instead of throwing.
    EXPECT_FALSE(wtx.IsSpent(1));
    // Only positions present in both lists are merged. With no flags of its own the object takes
    // nothing and reports no change; below, two flags merged with {false, true, true} become
    // {false, true} and the third entry is dropped.
    EXPECT_FALSE(wtx.UpdateSpent({true, true}));
    wtx.vfSpent = {false, false};
    wtx.fAvailableCreditCached = true;
    EXPECT_TRUE(wtx.UpdateSpent({false, true, true}));
    EXPECT_EQ(wtx.vfSpent, (std::vector<bool>{false, true}));
    EXPECT_FALSE(wtx.fAvailableCreditCached);
    EXPECT_FALSE(wtx.UpdateSpent({false, true}));

    struct Case
    {
        std::function<void()> op;
        const char* text;
    };
    // Index 3 is the first one past three outputs, so it pins the boundary; 7 lies well beyond it.
    // The lambdas hold wtx by reference and so run against its current state.
    const std::vector<Case> cases = {
        {[&] { (void)wtx.IsSpent(3); }, "CWalletTx::IsSpent() : nOut out of range"},
        {[&] { wtx.MarkSpent(3); }, "CWalletTx::MarkSpent() : nOut out of range"},
        {[&] { wtx.MarkUnspent(7); }, "CWalletTx::MarkUnspent() : nOut out of range"},
    };
    for (const Case& c : cases) {
        try {
            c.op();
            // Reached only when the operation returned without throwing, which would otherwise
            // pass unnoticed.
            ADD_FAILURE() << c.text;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
    }
}

TEST(WalletTxRecord, ResetAndCacheInvalidation)
{
    CWalletTx wtx = MakeWalletTx(6);
    EXPECT_EQ(wtx.nOrderPos, -1);
    EXPECT_EQ(wtx.pwallet, nullptr);
    // Of the four flags raised here, InvalidateCaches is expected to drop three and leave the
    // immature-credit one standing, so clearing all of them would fail this test.
    wtx.fImmatureCreditCached = true;
    wtx.fDebitCached = true;
    wtx.fChangeCached = true;
    wtx.fImmatureWatchCreditCached = true;
    wtx.InvalidateCaches();
    EXPECT_TRUE(wtx.fImmatureCreditCached);
    EXPECT_FALSE(wtx.fDebitCached);
    EXPECT_FALSE(wtx.fChangeCached);
    EXPECT_FALSE(wtx.fImmatureWatchCreditCached);

    // With no smart time set, the display time falls back to the time received, 10; once a smart
    // time of 20 exists it takes over, though the received time is unchanged.
    wtx.nTimeReceived = 10;
    EXPECT_EQ(wtx.DisplayTime(), 10);
    wtx.nTimeSmart = 20;
    EXPECT_EQ(wtx.DisplayTime(), 20);
}
