/*
 * Checks how account moves are kept in the wallet database: the bytes of a record, its way back
 * into an object, and the listing and adding up of stored entries. The record tests need only a
 * data stream; those on the wallet-file fixture store moves through CWalletDB and list them again.
 * Order position and value map have no field of their own but travel behind a NUL in the comment
 * field, which is why a comment with a NUL cannot be stored. Moves stored without a number take
 * the next one from the global nLastAccountMoveNumber, so results depend on its value beforehand.
 */
#include "wallet/accountmove.h"

#include "util/strencodings.h"
#include "wallet/walletdb.h"
#include "walletfile_fixture.h"

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

namespace {

using AccountMoveTest = WalletFileTest;

// Sets only what the tests vary; the other account, comment, order position and value map keep
// their defaults.
CAccountMove Move(const std::string& strAccount, int64_t nAmount, int64_t nTime = 0)
{
    CAccountMove entry;
    entry.strAccount = strAccount;
    entry.nCreditDebit = nAmount;
    entry.nTime = nTime;
    return entry;
}

// Serializes with the database's own stream type and version, so the bytes are those of a stored
// value.
std::string ValueHex(const CAccountMove& entry)
{
    CDataStream ss(DB_STREAM_TYPE, DB_STREAM_VERSION);
    ss << entry;
    return EncodeHex(std::vector<unsigned char>(ss.begin(), ss.end()));
}

std::vector<uint64_t> EntryNumbers(const std::list<CAccountMove>& entries)
{
    std::vector<uint64_t> out;
    for (const CAccountMove& entry : entries)
        out.push_back(entry.nEntryNo);
    return out;
}

}  // namespace

// The value layout, byte for byte: version, amount, time, other account, comment field.
TEST(AccountMoveRecord, CommentFieldCarriesPositionAndValueMapAfterNul)
{
    // Integers are little-endian, and a string is preceded by its length. The account "acct" set
    // below appears nowhere in these bytes, so the value does not say whose entry it is.
    const std::string strHead =
        "84ad1e00"          // version 2010500
        "0500000000000000"  // amount 5
        "0900000000000000"  // time 9
        "036f7468";         // "oth"
    struct Case
    {
        const char* name;
        int64_t nOrderPos;
        WalletValueMap mapValue;
        // Bytes found behind the map; they are kept on reading and written back unchanged.
        std::vector<unsigned char> vchExtra;
        std::string commentFieldHex;
    };
    // Position 7 is stored as the map item "n" with the text "7". The field then holds the comment
    // (1 byte), the NUL, the item count and two strings of 2 bytes each: 7 in all, the leading
    // length. With position -1, an empty map and no extra bytes, not even the NUL is written.
    const std::vector<Case> cases = {
        {"position 7, empty map",
         7,
         {},
         {},
         "0763"
         "00"
         "01"
         "016e"
         "0137"},
        {"no position", -1, {}, {}, "0163"},
        {"map item and extra bytes",
         -1,
         {{"k", "v"}},
         {0xee, 0xff},
         "0963"
         "00"
         "01"
         "016b"
         "0176"
         "eeff"},
        {"position beside a map item",
         12,
         {{"a", "b"}},
         {},
         "0c63"
         "00"
         "02"
         "0161"
         "0162"
         "016e"
         "023132"},
    };
    for (const Case& c : cases) {
        CAccountMove entry = Move("acct", 5, 9);
        entry.strOtherAccount = "oth";
        entry.strComment = "c";
        entry.nOrderPos = c.nOrderPos;
        entry.mapValue = c.mapValue;
        entry.vchExtra = c.vchExtra;
        EXPECT_EQ(ValueHex(entry), strHead + c.commentFieldHex) << c.name;
        // Writing leaves the object as it was.
        EXPECT_EQ(entry.strComment, "c") << c.name;
        EXPECT_EQ(entry.mapValue, c.mapValue) << c.name;

        CDataStream ss(DB_STREAM_TYPE, DB_STREAM_VERSION);
        ss << entry;
        CAccountMove read;
        ss >> read;
        EXPECT_EQ(read.strComment, "c") << c.name;
        EXPECT_EQ(read.nOrderPos, c.nOrderPos) << c.name;
        // The item "n" that carried the position must be gone from the map after reading.
        EXPECT_EQ(read.mapValue, c.mapValue) << c.name;
        EXPECT_EQ(read.vchExtra, c.vchExtra) << c.name;
        EXPECT_EQ(read.nCreditDebit, 5) << c.name;
        EXPECT_EQ(read.nTime, 9) << c.name;
        EXPECT_EQ(read.strOtherAccount, "oth") << c.name;
    }
}

TEST(AccountMoveRecord, MalformedMapAfterNulFailsTheRead)
{
    CDataStream ss(DB_STREAM_TYPE, DB_STREAM_VERSION);
    // Written by hand, because the class would not produce it: the map announces 5 items and the
    // data ends there. The length 3 is given since the literal would otherwise end at its NUL.
    ss << int32_t(2010500) << int64_t(1) << int64_t(2) << std::string("o")
       << std::string("c\0\x05", 3);
    CAccountMove read;
    EXPECT_THROW(ss >> read, std::ios_base::failure);
}

TEST(AccountMoveRecord, OrderPositionTextReadsLikeADecimalNumber)
{
    struct Case
    {
        const char* text;
        int64_t nExpected;
    };
    // Leading spaces and a sign are accepted, reading stops at the first other character, and a
    // text without leading digits gives 0. A missing item is different: it gives -1, meaning no
    // position.
    const std::vector<Case> cases = {
        {"7", 7},  {"  -12", -12}, {"+3x", 3},
        {"x3", 0}, {"", 0},        {"9223372036854775807", INT64_MAX},
    };
    for (const Case& c : cases) {
        int64_t nOrderPos = 99;
        TakeOrderPosition(nOrderPos, {{"n", c.text}});
        EXPECT_EQ(nOrderPos, c.nExpected) << c.text;
    }
    int64_t nOrderPos = 99;
    TakeOrderPosition(nOrderPos, {});
    EXPECT_EQ(nOrderPos, -1);
}

// A comment with a NUL would read back as a value map: it is refused at the write.
TEST_F(AccountMoveTest, CommentWithNulIsRefused)
{
    CWalletDB db("wallet.dat", "cr+");
    CAccountMove entry = Move("a", 1);
    // The explicit length of 11 keeps the NUL and the text behind it in the string.
    entry.strComment = std::string("bad\0comment", 11);
    EXPECT_FALSE(db.StoreAccountMove(1, entry));
    std::list<CAccountMove> entries;
    db.ListAccountCreditDebit("*", entries);
    EXPECT_TRUE(entries.empty());
}

// One account or all of them, in key order (little-endian entry numbers: 256 before 1), and
// the scan stops at the first record of another account or type.
TEST_F(AccountMoveTest, ListingFollowsKeyOrderOfOneOrAllAccounts)
{
    CWalletDB db("wallet.dat", "cr+");
    ASSERT_TRUE(db.StoreAccountMove(1, Move("", 100)));
    ASSERT_TRUE(db.StoreAccountMove(256, Move("", 200)));
    ASSERT_TRUE(db.StoreAccountMove(2, Move("bob", 300)));
    ASSERT_TRUE(db.StoreAccountMove(3, Move("al", 400)));
    // A record of another type that follows the entries in key order; listing all accounts must
    // stop there and not try to read it as a move.
    ASSERT_TRUE(db.StoreLabel("zzz", "after the entries"));

    struct Case
    {
        const char* account;
        std::vector<uint64_t> numbers;
    };
    // The name must match as a whole: "b" finds nothing although "bob" has an entry. "*" stands
    // for all accounts, while the empty name is an account of its own.
    const std::vector<Case> cases = {
        {"", {256, 1}}, {"*", {256, 1, 3, 2}}, {"bob", {2}}, {"carol", {}}, {"b", {}},
    };
    for (const Case& c : cases) {
        std::list<CAccountMove> entries;
        db.ListAccountCreditDebit(c.account, entries);
        EXPECT_EQ(EntryNumbers(entries), c.numbers) << c.account;
        for (const CAccountMove& entry : entries) {
            if (std::string(c.account) != "*") {
                EXPECT_EQ(entry.strAccount, c.account);
            }
        }
    }
}

TEST_F(AccountMoveTest, SumOfMovesAndNextEntryNumber)
{
    CWalletDB db("wallet.dat", "cr+");
    // Without a number the store takes the last one plus 1, so this move becomes 1 and the next 2.
    // The total is then 500000000 - 300000000 = 200000000.
    ASSERT_TRUE(db.StoreAccountMove(Move("a", 500000000)));
    EXPECT_EQ(nLastAccountMoveNumber, 1u);
    ASSERT_TRUE(db.StoreAccountMove(Move("a", -300000000)));
    EXPECT_EQ(db.SumAccountMoves("a"), 200000000);
    EXPECT_EQ(db.SumAccountMoves("nobody"), 0);

    std::list<CAccountMove> entries;
    db.ListAccountCreditDebit("a", entries);
    EXPECT_EQ(EntryNumbers(entries), (std::vector<uint64_t>{1, 2}));

    // The counter alone decides the next number, not the entries on file: after 41 comes 42,
    // although the highest stored is 2.
    nLastAccountMoveNumber = 41;
    ASSERT_TRUE(db.StoreAccountMove(Move("b", 1)));
    entries.clear();
    db.ListAccountCreditDebit("b", entries);
    EXPECT_EQ(EntryNumbers(entries), (std::vector<uint64_t>{42}));
}

// A listing that cannot be made has to throw; an empty list would look like an account without
// moves.
TEST_F(AccountMoveTest, ListingWithoutDatabaseThrows)
{
    CWalletDB db("", "r");
    std::list<CAccountMove> entries;
    EXPECT_THROW(db.ListAccountCreditDebit("*", entries), std::runtime_error);
}
