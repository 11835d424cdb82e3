// Balances, received amounts, account moves and the history listings of a wallet that received
// two payments in two blocks and sent one coin from the memory pool.
#include "walletrpc_fixture.h"

#include "rpc/rpchelpers.h"
#include "testonly/testresets.h"
#include "util/options.h"
#include "wallet/db.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>

namespace {

// The fixture builds one small history that the tests read through the RPC calls. Block 1 holds
// tx1 with 5 coins to a and 3 to b, block 2 holds tx2 with 2 more to a, and tx3 spends the 5-coin
// output while still unconfirmed. So tx1 is 2 blocks deep, tx2 is 1 deep and tx3 is at depth 0.
// The expected numbers below follow from these depths and amounts, so a change to SetUp moves them
// all.
class WalletHistoryTest : public WalletRpcTest
{
public:
    void SetUp() override
    {
        WalletRpcTest::SetUp();
        std::tie(strA, scriptA) = LabelledAddress("a");
        std::tie(strB, scriptB) = LabelledAddress("b");
        tx1 = Payment({{scriptA, 5 * COIN}, {scriptB, 3 * COIN}}, 1);
        block1 = Mine({tx1}, 1700000000).GetHash();
        tx2 = Payment({{scriptA, 2 * COIN}}, 2);
        block2 = Mine({tx2}, 1700000600).GetHash();
        // One coin out, the change to a key without a label, 0.001 coin of fee.
        tx3 = Spend({COutPoint(tx1.GetHash(), 0)},
                    {{ForeignScript(), COIN}, {NewScript(), 4 * COIN - FEE}}, 1700000700);
        // The transaction is put into the pool by hand, and the wallet is then told of it with a
        // null block, which leaves it at 0 confirmations.
        chain.mapPool[tx3.GetHash()] = tx3;
        wallet->SyncTransaction(tx3, nullptr, true);
    }

    // In the smallest unit: 100000 is 0.001 coin, so the change output of tx3 is 4 - 0.001 = 3.999
    // coins.
    static constexpr CAmount FEE = 100000;
    std::string strA, strB;
    CScript scriptA, scriptB;
    CTransaction tx1, tx2, tx3;
    // The hashes are kept because listsinceblock takes a block hash and returns one as lastblock.
    uint256 block1, block2;
};

// Returns the first entry with this address, or null if there is none. The pointer leads into the
// list passed in, so the caller must keep that list in a variable for as long as it uses the
// result.
const CJsonValue* FindByAddress(const CJsonValue& list, const std::string& strAddress)
{
    for (const CJsonValue& entry : list.get_array()) {
        if (FindJsonMember(entry, "address") == CJsonValue(strAddress))
            return &entry;
    }
    return nullptr;
}

// Member names in the order they stand in the object, with repeats kept. Comparing the result
// therefore also pins the order of the output and names that occur twice, as in gettransaction.
std::vector<std::string> Keys(const CJsonValue& obj)
{
    std::vector<std::string> v;
    for (const JsonMember& m : obj.get_obj())
        v.push_back(m.first);
    return v;
}

}  // namespace

// The depth limit applies to what came in but not to what went out: a payment too recent is left
// out, while the send in the pool is deducted at each limit tried.
TEST_F(WalletHistoryTest, BalancesCountSendsAtAnyDepth)
{
    struct Case
    {
        JsonArray params;
        CAmount expected;
    };
    const CAmount nReceived = 10 * COIN;
    const CAmount nSent = COIN + FEE;
    // With 10 received and 1.001 sent, depths 0 and 1 give 8.999. Depth 2 drops the 2 coins of tx2
    // and gives 6.999. Depth 10 drops both payments, and the balance goes negative, to -1.001.
    const std::vector<Case> cases = {
        {{"*", 0}, nReceived - nSent},
        {{"*", 1}, nReceived - nSent},
        {{"*", 2}, 8 * COIN - nSent},
        {{"*", 10}, -nSent},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Call("getbalance", c.params), AmountToRpcValue(c.expected))
            << WriteJson(CJsonValue(c.params));

    struct Received
    {
        std::string address;
        int minconf;
        CAmount expected;
    };
    // Address a has 5 coins at depth 2 and 2 coins at depth 1, so it shows 7 at minconf 1 and 5 at
    // minconf 2. The 3 coins of b are 2 deep and vanish at minconf 3. Spending the 5-coin output
    // does not lower the received amount.
    for (const Received& r : {Received{strA, 1, 7 * COIN}, Received{strA, 2, 5 * COIN},
                              Received{strB, 1, 3 * COIN}, Received{strB, 3, 0}})
        EXPECT_EQ(Call("getreceivedbyaddress", {r.address, r.minconf}),
                  AmountToRpcValue(r.expected))
            << r.address << " " << r.minconf;
    // An address of someone else: 0 at once.
    EXPECT_EQ(
        Call("getreceivedbyaddress", {CBase58Address(NewKey().GetPubKey().GetKeyId()).ToString()}),
        CJsonValue(0));
}

TEST_F(WalletHistoryTest, ReceivedListsTallyByAddressAndAccount)
{
    const CJsonValue list = Call("listreceivedbyaddress");
    // Without arguments only the two paid addresses are listed. The change of tx3 went to a key
    // without a label and adds no entry.
    ASSERT_EQ(list.get_array().size(), 2u);
    const CJsonValue* pA = FindByAddress(list, strA);
    // This has to stop the test on failure, since the lines below dereference the pointer.
    ASSERT_NE(pA, nullptr);
    EXPECT_EQ(Keys(*pA), (std::vector<std::string>{"address", "account", "amount", "confirmations",
                                                   "bcconfirmations", "txids"}));
    EXPECT_EQ(FindJsonMember(*pA, "account"), CJsonValue("a"));
    EXPECT_EQ(FindJsonMember(*pA, "amount"), AmountToRpcValue(7 * COIN));
    // The most recent payment decides.
    EXPECT_EQ(FindJsonMember(*pA, "confirmations"), CJsonValue(1));
    // A set makes the comparison independent of the order in which the txids are listed.
    std::set<std::string> setTxids;
    for (const CJsonValue& v : FindJsonMember(*pA, "txids").get_array())
        setTxids.insert(v.get_str());
    EXPECT_EQ(setTxids,
              (std::set<std::string>{tx1.GetHash().GetHexString(), tx2.GetHash().GetHexString()}));

    // With empty entries: every address-book entry, the unpaid ones at 0.
    const CJsonValue all = Call("listreceivedbyaddress", {0, true});
    // The size of the address book is read from the wallet and not written as a number, because
    // the wallet may hold entries beyond a and b. The lock covers just this read.
    size_t nBook = 0;
    {
        LOCK(wallet->cs_wallet);
        nBook = wallet->mapAddressBook.size();
    }
    EXPECT_EQ(all.get_array().size(), nBook);
    for (const CJsonValue& entry : all.get_array()) {
        const std::string strAddress = FindJsonMember(entry, "address").get_str();
        if (strAddress == strA || strAddress == strB)
            continue;
        EXPECT_EQ(FindJsonMember(entry, "amount"), AmountToRpcValue(0));
        EXPECT_EQ(FindJsonMember(entry, "confirmations"), CJsonValue(0));
        EXPECT_TRUE(FindJsonMember(entry, "txids").get_array().empty());
    }

    // The account commands below run with accounts enabled, which the address listing above did
    // not need.
    SetOptions({"-keypool=5", "-enableaccounts=1", "-staking=0"});
    const CJsonValue accounts = Call("listreceivedbyaccount");
    ASSERT_EQ(accounts.get_array().size(), 2u);
    // Confirmations is 1, from tx2, although tx1 is 2 deep: the tally takes the smallest depth,
    // while the amount is the sum 5 + 2.
    EXPECT_EQ(accounts.get_array()[0], JsonObj({{"account", "a"},
                                                {"amount", AmountToRpcValue(7 * COIN)},
                                                {"confirmations", 1},
                                                {"bcconfirmations", 1}}));
    EXPECT_EQ(Call("getreceivedbyaccount", {"b"}), AmountToRpcValue(3 * COIN));
    // An unknown account name gives 0 and not an error.
    EXPECT_EQ(Call("getreceivedbyaccount", {"nobody"}), AmountToRpcValue(0));
}

// A move is a pair of bookkeeping entries, one for each account, with no transaction on the chain.
// The test checks the amounts after a good move, then makes the database fail at several points
// and expects no trace of the move.
TEST_F(WalletHistoryTest, MovesShiftBalancesAndFailWhole)
{
    SetOptions({"-keypool=5", "-enableaccounts=1", "-staking=0"});
    const CJsonValue before = Call("listaccounts");
    // Account a keeps its full 7 coins although tx3 spent one of its outputs, because the debit
    // falls on the account with the empty name. The three balances 7, 3 and -1.001 add up to
    // 8.999, the same as getbalance for "*" at depth 0.
    EXPECT_EQ(FindJsonMember(before, "a"), AmountToRpcValue(7 * COIN));
    EXPECT_EQ(FindJsonMember(before, "b"), AmountToRpcValue(3 * COIN));
    // The send came from the default account.
    EXPECT_EQ(FindJsonMember(before, ""), AmountToRpcValue(-(COIN + FEE)));
    EXPECT_EQ(Call("getbalance", {"a"}), AmountToRpcValue(7 * COIN));

    // The minconf of 6 does not hold the move back, though the coins of a are at most 2 deep.
    EXPECT_EQ(Call("move", {"a", "b", 1.5, 6, "for b"}), CJsonValue(true));
    const CJsonValue after = Call("listaccounts");
    // 7 - 1.5 = 5.5 and 3 + 1.5 = 4.5, written as integer products so that no rounding enters the
    // expected values.
    EXPECT_EQ(FindJsonMember(after, "a"), AmountToRpcValue(55 * COIN / 10));
    EXPECT_EQ(FindJsonMember(after, "b"), AmountToRpcValue(45 * COIN / 10));
    EXPECT_EQ(Call("getbalance", {"b", 1}), AmountToRpcValue(45 * COIN / 10));
    // A count of 1 returns the newest entry of b, which is the move and not the older 3-coin
    // payment.
    const CJsonValue moves = Call("listtransactions", {"b", 1});
    ASSERT_EQ(moves.get_array().size(), 1u);
    // The time comes from the clock when the move is made, so it is copied from the result itself
    // and the comparison covers the other members. On the receiving side the amount is positive
    // and otheraccount names the sender.
    EXPECT_EQ(moves.get_array()[0], JsonObj({{"account", "b"},
                                             {"category", "move"},
                                             {"time", FindJsonMember(moves.get_array()[0], "time")},
                                             {"amount", AmountToRpcValue(15 * COIN / 10)},
                                             {"otheraccount", "a"},
                                             {"comment", "for b"}}));

    // A write that fails half-way leaves neither side, in memory or in the file.
    size_t nMoves = 0;
    int64_t nOrderPosNext = 0;
    {
        LOCK(wallet->cs_wallet);
        nMoves = wallet->listAccountMoves.size();
        nOrderPosNext = wallet->nOrderPosNext;
    }
    // nAllowed is the number of writes that succeed before the fault: at 2, the first and second
    // return 0 and the third returns EIO. This puts the failure at a different step of the move in
    // each round.
    for (int nAllowed : {0, 1, 2, 3}) {
        // The count is shared through a pointer so that copies of the callback advance the same
        // number, and it starts from 0 in each round.
        auto nWrites = std::make_shared<std::atomic<int>>(0);
        SetDatabaseWriteFaultForTests(
            [nWrites, nAllowed] { return ++*nWrites > nAllowed ? EIO : 0; });
        EXPECT_EQ(Failure("move", {"a", "b", 1}),
                  std::make_pair(int64_t(-20), std::string("database error")))
            << nAllowed;
        // The fault is lifted before the checks, so that it does not reach the database work that
        // follows.
        SetDatabaseWriteFaultForTests(nullptr);
        LOCK(wallet->cs_wallet);
        EXPECT_EQ(wallet->listAccountMoves.size(), nMoves) << nAllowed;
        // The next order position must be back as well, or a failed move would leave a gap in the
        // numbering.
        EXPECT_EQ(wallet->nOrderPosNext, nOrderPosNext) << nAllowed;
        // The ordered index holds the three transactions plus one entry for each account move.
        EXPECT_EQ(wallet->mapOrderedTx.size(), 3u + nMoves) << nAllowed;
    }
    EXPECT_EQ(Call("listaccounts"), after);
    // Closing and loading again makes the balances come from the file, which shows that the failed
    // moves left nothing there and that the good one was stored.
    Close();
    ASSERT_EQ(Open(), WALLET_LOAD_OK);
    Install();
    EXPECT_EQ(Call("listaccounts"), after);
}

// Checks listtransactions, gettransaction and listsinceblock against the same three transactions.
// The change output of tx3 appears in none of the entry counts, so the send is a single entry.
TEST_F(WalletHistoryTest, ListingsShowSignsOrderAndDepths)
{
    const CJsonValue list = Call("listtransactions");
    ASSERT_EQ(list.get_array().size(), 4u);
    const JsonArray& v = list.get_array();
    // Oldest first, and within one transaction the walk's order reversed too.
    EXPECT_EQ(FindJsonMember(v[0], "category"), CJsonValue("receive"));
    // Output 1 of tx1, the 3 coins to b, comes before its output 0, the 5 coins to a.
    EXPECT_EQ(FindJsonMember(v[0], "amount"), AmountToRpcValue(3 * COIN));
    EXPECT_EQ(FindJsonMember(v[0], "account"), CJsonValue("b"));
    EXPECT_EQ(FindJsonMember(v[1], "address"), CJsonValue(strA));
    EXPECT_EQ(FindJsonMember(v[2], "amount"), AmountToRpcValue(2 * COIN));
    EXPECT_EQ(FindJsonMember(v[2], "confirmations"), CJsonValue(1));
    EXPECT_EQ(FindJsonMember(v[2], "blockhash"), CJsonValue(block2.GetHexString()));
    EXPECT_EQ(FindJsonMember(v[2], "blocktime"), CJsonValue(1700000600));
    const CJsonValue& send = v[3];
    // An unconfirmed transaction has no blockhash and blocktime members, unlike v[2] above.
    EXPECT_EQ(Keys(send),
              (std::vector<std::string>{"account", "address", "category", "amount", "fee",
                                        "confirmations", "bcconfirmations", "txid",
                                        "walletconflicts", "time", "timereceived"}));
    EXPECT_EQ(FindJsonMember(send, "category"), CJsonValue("send"));
    EXPECT_EQ(FindJsonMember(send, "amount"), AmountToRpcValue(-COIN));
    // The fee is a member of its own and is not part of the amount: -1 and -0.001, together the
    // 1.001 that left the wallet.
    EXPECT_EQ(FindJsonMember(send, "fee"), AmountToRpcValue(-FEE));
    EXPECT_EQ(FindJsonMember(send, "confirmations"), CJsonValue(0));

    struct Cut
    {
        JsonArray params;
        size_t nSize;
        std::string strFirstCategory;
    };
    // The parameters are account, count and how many of the newest to skip. {"*", 2, 1} passes
    // over the send and returns the 5-coin and 2-coin payments, oldest first. Skipping 10 of 4
    // gives an empty list, and so does the last case, whose count and skip add up to more than a
    // 32-bit int can hold.
    for (const Cut& c :
         {Cut{{"*", 1}, 1, "send"}, Cut{{"*", 2, 1}, 2, "receive"}, Cut{{"*", 0}, 0, ""},
          Cut{{"*", 10, 10}, 0, ""}, Cut{{"a", 10}, 2, "receive"}, Cut{{"", 10}, 1, "send"},
          Cut{{"*", 2147483647, 2147483647}, 0, ""}}) {
        const CJsonValue cut = Call("listtransactions", c.params);
        // Stops on a wrong size, since the first element is read below.
        ASSERT_EQ(cut.get_array().size(), c.nSize) << WriteJson(CJsonValue(c.params));
        if (c.nSize) {
            EXPECT_EQ(FindJsonMember(cut.get_array()[0], "category"),
                      CJsonValue(c.strFirstCategory));
        }
    }

    // gettransaction: the decoded form, then the wallet's members; a 1-coin send shows -1 and
    // the fee negative.
    const CJsonValue tx = Call("gettransaction", {tx3.GetHash().GetHexString()});
    // txid and time stand twice, once from the decoded transaction and once from the wallet's
    // members.
    EXPECT_EQ(Keys(tx),
              (std::vector<std::string>{"txid", "version", "time", "locktime", "vin", "vout",
                                        "amount", "fee", "confirmations", "bcconfirmations", "txid",
                                        "walletconflicts", "time", "timereceived", "details"}));
    EXPECT_EQ(FindJsonMember(tx, "amount"), AmountToRpcValue(-COIN));
    EXPECT_EQ(FindJsonMember(tx, "fee"), AmountToRpcValue(-FEE));
    ASSERT_EQ(FindJsonMember(tx, "details").get_array().size(), 1u);
    EXPECT_EQ(Keys(FindJsonMember(tx, "details").get_array()[0]),
              (std::vector<std::string>{"account", "address", "category", "amount", "fee"}));
    const CJsonValue received = Call("gettransaction", {tx1.GetHash().GetHexString()});
    // Both outputs of tx1 are the wallet's, so 5 + 3 = 8. That one of them has been spent since
    // does not matter.
    EXPECT_EQ(FindJsonMember(received, "amount"), AmountToRpcValue(8 * COIN));
    // A member that is absent reads as a null value: a received payment shows no fee.
    EXPECT_EQ(FindJsonMember(received, "fee"), CJsonValue());

    // listsinceblock: everything, from a block, and the block to ask from next time.
    struct Since
    {
        JsonArray params;
        size_t nEntries;
        std::string strLastBlock;
    };
    const std::string strZero(64, '0');
    // From block 1 on there are tx2 and tx3, from block 2 on just the unconfirmed tx3. The second
    // parameter affects lastblock and not the entries: 1, the default, gives the tip, 2 gives the
    // block below it, and 3 gives 64 zeros.
    for (const Since& s : {Since{{}, 4, block2.GetHexString()},
                           Since{{block1.GetHexString()}, 2, block2.GetHexString()},
                           Since{{block2.GetHexString()}, 1, block2.GetHexString()},
                           Since{{block1.GetHexString(), 2}, 2, block1.GetHexString()},
                           Since{{block1.GetHexString(), 3}, 2, strZero},
                           Since{{strZero}, 2, block2.GetHexString()}}) {
        const CJsonValue since = Call("listsinceblock", s.params);
        EXPECT_EQ(Keys(since), (std::vector<std::string>{"transactions", "lastblock"}));
        EXPECT_EQ(FindJsonMember(since, "transactions").get_array().size(), s.nEntries)
            << WriteJson(CJsonValue(s.params));
        EXPECT_EQ(FindJsonMember(since, "lastblock"), CJsonValue(s.strLastBlock))
            << WriteJson(CJsonValue(s.params));
    }
}
