// Texts of megabytes where a command expects an address, a key or a stealth address: each is
// refused with the command's usual answer, and is read without the chain lock, so such a call
// cannot hold up the node. A probe thread holds cs_main while the text is read.
#include "walletrpc_fixture.h"

#include "chain/base58check.h"
#include "primitives/transaction.h"
#include "rpc/rpcchaincommands.h"
#include "rpc/rpcnodeinfo.h"
#include "script/standard.h"
#include "util/clientversion.h"
#include "util/streams.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace {

// A wait only a blocked call runs into; a call that needs no lock is done long before it.
constexpr std::chrono::seconds BLOCKED_WAIT{60};

class LongTextRpcTest : public WalletRpcTest
{
public:
    void SetUp() override
    {
        WalletRpcTest::SetUp();
        RegisterChainRpcCommands();
        RegisterNodeInfoRpcCommands();
    }

    // Runs fn on another thread while this thread's probe holds cs_main; whether it finished
    // without waiting for the lock. It is let through, and waited for, in either case.
    template <typename Fn>
    static bool FinishesWhileChainLocked(Fn fn)
    {
        std::promise<void> held, release;
        std::future<void> fReleased = release.get_future();
        std::thread holder([&held, &fReleased] {
            LOCK(cs_main);
            held.set_value();
            fReleased.wait();
        });
        held.get_future().wait();
        std::future<void> call = std::async(std::launch::async, fn);
        const bool fDone = call.wait_for(BLOCKED_WAIT) == std::future_status::ready;
        release.set_value();
        holder.join();
        call.get();
        return fDone;
    }

    // The answer of a call as "code message", or "ok <result>"; messages that repeat the text
    // are cut to their first 40 characters, results to their first 60.
    static std::string Answer(const std::string& strMethod, const JsonArray& params)
    {
        try {
            return ("ok " + WriteJson(rpcCommandTable.Execute(strMethod, params))).substr(0, 60);
        } catch (const CRpcErrorObject& e) {
            return std::to_string(e.Code()) + " " + e.Message().substr(0, 40);
        }
    }
};

const std::string strHuge(4 * 1024 * 1024, 'z');
const std::string strHugeHex(4 * 1024 * 1024, '5');

// A transaction of one input, its input script scriptSig, as hex.
std::string TransactionHex(const CScript& scriptSig = CScript())
{
    CTransaction tx;
    tx.vin.emplace_back(COutPoint(uint256(1), 0));
    tx.vin[0].scriptSig = scriptSig;
    tx.vout.emplace_back(COIN, CScript() << OP_TRUE);
    CDataStream ss(SerTypeNetwork, ProtocolVersion);
    ss << tx;
    return EncodeHex(ss.begin(), ss.end());
}

CJsonValue PrevOut(const std::string& strTxid, const std::string& strScript)
{
    return JsonObj({{"txid", strTxid}, {"vout", 0}, {"scriptPubKey", strScript}});
}

}  // namespace

TEST_F(LongTextRpcTest, MegabyteTextsAreRefusedAndReadWithoutTheChainLock)
{
    const CJsonValue huge(strHuge);
    const CJsonValue hugeHex(strHugeHex);
    const CJsonValue amount(1.0);
    const std::string strTx = TransactionHex();
    // A megabyte input script, cut one byte short: read to its end before it is refused.
    CScript scriptLong;
    scriptLong.assign(1024 * 1024, OP_TRUE);
    std::string strLongTx = TransactionHex(scriptLong);
    strLongTx.resize(strLongTx.size() - 2);
    const std::string strInput = uint256(1).GetHexString();
    const struct
    {
        const char* pszMethod;
        JsonArray params;
        std::string strAnswer;
        // Refused by its first check, so the call itself never waits for the lock.
        bool fRefusedUnlocked;
    } cases[] = {
        {"validateaddress", {huge}, "ok {\"isvalid\":false}", false},
        {"verifymessage", {huge, "c2ln", "m"}, "-3 Invalid address", true},
        {"getaccount", {huge}, "-5 Invalid Pelmora address", true},
        {"setaccount", {huge, "x"}, "-5 Invalid Pelmora address", true},
        {"getreceivedbyaddress", {huge}, "-5 Invalid Pelmora address", true},
        {"sendtoaddress", {huge, amount}, "-5 Invalid Pelmora address", false},
        {"sendfrom", {"", huge, amount}, "-5 Invalid Pelmora address", false},
        {"sendmany",
         {"", JsonObj({{strHuge.c_str(), amount}})},
         "-5 Invalid Pelmora address: zzzzzzzzzzzzzzz",
         false},
        {"signmessage", {huge, "m"}, "-3 Invalid address", false},
        {"dumpprivkey", {huge}, "-5 Invalid Pelmora address", false},
        {"importprivkey", {huge}, "-5 Invalid private key", false},
        {"importstealthaddress", {huge, huge}, "-1 Scan secret is not 32 bytes.", false},
        {"sendtostealthaddress",
         {huge, amount},
         "ok {\"result\":\"Invalid Pelmora stealth address.\"}",
         false},
        {"createrawtransaction",
         {CJsonValue::EmptyArray(), JsonObj({{strHuge.c_str(), amount}})},
         "-5 Invalid Pelmora address: zzzzzzzzzzzzzzz",
         true},
        {"listunspent",
         {1, 9999999, JsonArray({huge})},
         "-5 Invalid Pelmora address: zzzzzzzzzzzzzzz",
         true},
        {"searchrawtransactions", {huge}, "-5 Invalid Tavrin address", true},
        {"signrawtransaction", {strLongTx}, "-22 TX decode failed", true},
        {"signrawtransaction",
         {strTx, CJsonValue(), JsonArray({huge})},
         "-5 Invalid private key",
         true},
        {"signrawtransaction",
         {strTx, JsonArray({PrevOut(strHuge, "51")})},
         "-22 txid must be hexadecimal",
         false},
        // A long script is decoded early too; it signs nothing.
        {"signrawtransaction",
         {strTx, JsonArray({PrevOut(strInput, strHugeHex)})},
         ("ok {\"hex\":\"" + strTx).substr(0, 60),
         false},
        {"addmultisigaddress",
         {1, JsonArray({huge})},
         "-1  Invalid public key: zzzzzzzzzzzzzzzzzzz",
         false},
        {"addmultisigaddress",
         {1, JsonArray({hugeHex})},
         "-1  Invalid public key: 5555555555555555555",
         false},
        {"importaddress", {huge}, "-5 Invalid Pelmora address or script", true},
        {"addredeemscript", {huge}, "-8 redeemScript must be hexadecimal string ", true},
        // Decoded early; only its size, judged under the lock, refuses it.
        {"addredeemscript", {hugeHex}, "-1 AddCScript() failed", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszMethod);
        EXPECT_EQ(Answer(c.pszMethod, c.params), c.strAnswer);

        const CRpcCommandEntry* pEntry = rpcCommandTable.Find(c.pszMethod);
        ASSERT_NE(pEntry, nullptr);
        ASSERT_NE(pEntry->prepare, nullptr);
        EXPECT_TRUE(FinishesWhileChainLocked([&] {
            try {
                (void)pEntry->prepare(c.params, false);
            } catch (const CRpcErrorObject&) {
            }
        }));
        if (c.fRefusedUnlocked) {
            std::string strUnlocked;
            EXPECT_TRUE(
                FinishesWhileChainLocked([&] { strUnlocked = Answer(c.pszMethod, c.params); }));
            EXPECT_EQ(strUnlocked, c.strAnswer);
        }
    }
}

// What is read before the locks is judged in the command's own order: a locked wallet is
// reported before the address, and a parameter of the wrong type as before.
TEST_F(LongTextRpcTest, ReadingEarlyKeepsTheOrderOfErrors)
{
    ASSERT_TRUE(wallet->EncryptWithPassphrase("pass phrase"));
    ASSERT_TRUE(wallet->IsLocked());
    const CJsonValue huge(strHuge);
    const std::string strTx = TransactionHex();
    const std::string strInput = uint256(1).GetHexString();
    const CScript p2sh = BuildScriptForDestination(CScriptID(CScript() << OP_TRUE));
    const std::string strP2sh = EncodeHex(p2sh.begin(), p2sh.end());
    CSecretKey key;
    key.GenerateNew(true);
    CBase58Secret secret;
    secret.AssignKey(key);
    const std::string strSecret = secret.ToString();
    // A key no wallet holds.
    const std::string strForeign = CBase58Address(CTxDestination(CKeyID(uint160(7)))).ToString();
    const struct
    {
        const char* pszMethod;
        JsonArray params;
        std::string strAnswer;
    } cases[] = {
        {"sendtoaddress", {huge, 1.0}, "-13 Error: Please enter the wallet passphras"},
        {"sendtoaddress", {5, 1.0}, "-13 Error: Please enter the wallet passphras"},
        {"signmessage", {huge, "m"}, "-13 Error: Please enter the wallet passphras"},
        {"dumpprivkey", {huge}, "-13 Error: Please enter the wallet passphras"},
        {"sendtostealthaddress", {huge, 1.0}, "-13 Error: Please enter the wallet passphras"},
        {"getaccount", {5}, "-1 value is type int, expected str"},
        {"importprivkey", {huge, 7}, "-1 value is type int, expected str"},
        {"importstealthaddress", {huge, 7}, "-1 value is type int, expected str"},
        {"importstealthaddress", {"zz0", huge}, "-1 Could not decode scan secret as hex or b"},
        // Without keys the locked wallet comes first, then each previous output in turn (its
        // redeem script before the next entry), then the signature type.
        {"signrawtransaction",
         {strTx, JsonArray({1})},
         "-13 Error: Please enter the wallet passphras"},
        {"signrawtransaction",
         {strTx, JsonArray({1}), JsonArray({"notakey"})},
         "-5 Invalid private key"},
        {"signrawtransaction",
         {strTx, JsonArray({PrevOut(strInput, strP2sh), 1}), JsonArray({strSecret}), "all"},
         "-3 Missing redeemScript"},
        {"signrawtransaction",
         {strTx, JsonArray({PrevOut(strInput, "51"), 1}), JsonArray({strSecret}), "all"},
         "-22 expected object with {\"txid'\",\"vout\",\"sc"},
        {"signrawtransaction",
         {strTx, JsonArray({PrevOut(strInput, "51")}), JsonArray({strSecret}), "all"},
         "-8 Invalid sighash param"},
        // A key the wallet cannot resolve is reported before a later key's text.
        {"addmultisigaddress",
         {1, JsonArray({strForeign, 5})},
         "-1 no full public key for address " + strForeign.substr(0, 9)},
        {"addmultisigaddress",
         {1, JsonArray({strForeign, huge})},
         "-1 no full public key for address " + strForeign.substr(0, 9)},
        {"importaddress", {huge, 7}, "-5 Invalid Pelmora address or script"},
        {"importstealthaddress", {huge, "zz0"}, "-1 Could not decode spend secret as hex or "},
        // The account is read before the script.
        {"addredeemscript", {huge, 5}, "-1 value is type int, expected str"},
        {"addredeemscript", {huge, "*"}, "-11 Invalid account name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszMethod);
        EXPECT_EQ(Answer(c.pszMethod, c.params), c.strAnswer);
    }
}
