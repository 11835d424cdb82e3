// The raw-transaction commands on the block-test chain: built and decoded transactions checked
// against an independent Python decoder of the bytes, signing with given keys and merged copies,
// submission to the pool and the look-ups of pooled and confirmed transactions.

#include <gtest/gtest.h>

#include "chain/base58check.h"
#include "chain/chainparams.h"
#include "chainrpc_fixture.h"
#include "rpc/jsontext.h"
#include "script/standard.h"
#include "support/command.h"
#include "util/clientversion.h"
#include "util/streams.h"
#include "util/strencodings.h"
#include "util/timedata.h"
#include "validation/addrindex.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

// Builds the script's path from the source directory fixed at compile time, so the tests find it
// whatever directory they are started in.
std::string ReferenceScript()
{
    return std::string(PELMORA_SOURCE_DIR) + "/test/functional/chainbuild.py";
}

// Hands the hex to the Python decoder in a child process and parses what it prints as JSON.
// Failures are recorded with EXPECT, so the test goes on with whatever value was parsed. The
// output is attached to the failure message because it is the best clue to why the script or the
// parse failed.
CJsonValue ReferenceDecode(const std::string& strHex)
{
    bool fOk = false;
    const std::string strOut =
        testtools::RunCommand("/usr/bin/python3 " + ReferenceScript() + " decode " + strHex, fOk);
    EXPECT_TRUE(fOk) << strOut;
    CJsonValue value;
    EXPECT_TRUE(ReadJson(strOut, value)) << strOut;
    return value;
}

std::string ReferenceScriptAddress(const std::string& strScriptHex)
{
    bool fOk = false;
    // The script-address version byte is passed on as a decimal number, so the Python side encodes
    // for the same network as the selected chain parameters.
    const int nPrefix = GetCurrentParams().Base58Prefix(SCRIPT_ADDRESS)[0];
    // The quotes around the script hex matter for the empty script: without them the shell would
    // drop the argument and the prefix would take its place.
    std::string strOut = testtools::RunCommand("/usr/bin/python3 " + ReferenceScript() + " p2sh '" +
                                                   strScriptHex + "' " + std::to_string(nPrefix),
                                               fOk);
    EXPECT_TRUE(fOk) << strOut;
    // The trailing newline of the printed line has to go, since callers compare the address for
    // exact equality.
    while (!strOut.empty() && strOut.back() == '\n')
        strOut.pop_back();
    return strOut;
}

std::string AddressOf(const CSecretKey& key)
{
    return CBase58Address(CTxDestination(key.GetPubKey().GetKeyId())).ToString();
}

std::string SecretText(const CSecretKey& key)
{
    return CBase58Secret(key).ToString();
}

// Makes one input entry as the commands take it. The index is a signed 64-bit number so that a
// test can also pass -1 and see it refused.
CJsonValue Input(const uint256& txid, int64_t n)
{
    CJsonValue input = CJsonValue::EmptyObject();
    input.push_back("txid", txid.GetHexString());
    input.push_back("vout", n);
    return input;
}

// Reads one transaction in network serialization from the front of the hex. Bytes after it stay
// unread in the stream, so the result says nothing about whether the text held more.
CTransaction FromHex(const std::string& strHex)
{
    CDataStream ss(DecodeHex(strHex), SerTypeNetwork, ProtocolVersion);
    CTransaction tx;
    ss >> tx;
    return tx;
}

}  // namespace

class RawTransactionTest : public ChainRpcTest
{
protected:
    // A chain whose first coinbase (10 coins to key 1's public key) is mature.
    void SetUp() override
    {
        // The base fixture has to be set up first, as the blocks are added to the chain it
        // prepares.
        ChainRpcTest::SetUp();
        AddWorkBlocks(12);
        // The chain's entries are followed under cs_main, which stays held until the end of the
        // set-up.
        LOCK(cs_main);
        // The successor of the genesis entry is the lowest block above it, so its coinbase lies
        // deepest under the blocks just added.
        txCoinbase = ReadCoinbase(pentryGenesis->pnextMain);
    }

    CTransaction txCoinbase;
};

// Creates a transaction, then compares the node's decoding field by field with that of a separate
// implementation, so a mistake shared by the node's own writer and reader would still show. Key
// lists are compared as vectors, which fixes the order of the members as well as their names.
TEST_F(RawTransactionTest, CreatedTransactionDecodesAsTheIndependentDecoderReadsIt)
{
    // A 1-of-2 multisig redeem script. The output carries its hash alone, so the decoder can
    // report the script address but not the two keys.
    const CScript redeem = CScript() << OP_1 << txbuild::Key(2).GetPubKey()
                                     << txbuild::Key(3).GetPubKey() << OP_2 << OP_CHECKMULTISIG;
    const std::string strScriptAddress =
        CBase58Address(CTxDestination(CScriptID(redeem))).ToString();
    // The second amount is one base unit, the smallest step at eight decimals, and would vanish
    // under careless rounding. The first, 1.5, is 150000000 units.
    const CJsonValue outputs =
        Obj({{AddressOf(txbuild::Key(1)).c_str(), 1.5}, {strScriptAddress.c_str(), 0.00000001}});
    // The second input names a made-up transaction. Creation accepts it, as it does not require
    // the spent outputs to exist.
    const JsonArray inputs = {Input(txCoinbase.GetHash(), 0), Input(uint256(7), 3)};
    const std::string strHex = Call("createrawtransaction", {inputs, outputs}).get_str();
    const CJsonValue decoded = Call("decoderawtransaction", {strHex});
    const CJsonValue reference = ReferenceDecode(strHex);

    EXPECT_EQ(Keys(decoded),
              (std::vector<std::string>{"txid", "version", "time", "locktime", "vin", "vout"}));
    for (const char* pszKey : {"txid", "version", "time", "locktime"})
        EXPECT_EQ(FindJsonMember(decoded, pszKey), FindJsonMember(reference, pszKey)) << pszKey;
    EXPECT_EQ(FindJsonMember(decoded, "version"), CJsonValue(1));
    EXPECT_EQ(FindJsonMember(decoded, "locktime"), CJsonValue(0));

    const JsonArray& vin = FindJsonMember(decoded, "vin").get_array();
    const JsonArray& vinRef = FindJsonMember(reference, "vin").get_array();
    // Sizes are asserted, not just expected, because the loop indexes both arrays and must not run
    // past the end of the shorter one.
    ASSERT_EQ(vin.size(), 2u);
    ASSERT_EQ(vinRef.size(), 2u);
    for (size_t i = 0; i < vin.size(); i++) {
        EXPECT_EQ(Keys(vin[i]),
                  (std::vector<std::string>{"txid", "vout", "scriptSig", "sequence"}));
        EXPECT_EQ(FindJsonMember(vin[i], "txid"), FindJsonMember(vinRef[i], "txid"));
        EXPECT_EQ(FindJsonMember(vin[i], "vout"), FindJsonMember(vinRef[i], "vout"));
        EXPECT_EQ(FindJsonMember(vin[i], "sequence"), FindJsonMember(vinRef[i], "sequence"));
        // The two decoders differ in shape here: the node nests the hex in a scriptSig object,
        // while the reference gives the hex string directly.
        EXPECT_EQ(FindJsonMember(FindJsonMember(vin[i], "scriptSig"), "hex"),
                  FindJsonMember(vinRef[i], "scriptSig"));
    }
    // An input created without a sequence gets the largest 32-bit value, 2^32 - 1 = 4294967295.
    // The literal is 64-bit because it does not fit a signed 32-bit integer.
    EXPECT_EQ(FindJsonMember(vin[0], "sequence"), CJsonValue(4294967295LL));

    const JsonArray& vout = FindJsonMember(decoded, "vout").get_array();
    const JsonArray& voutRef = FindJsonMember(reference, "vout").get_array();
    ASSERT_EQ(vout.size(), 2u);
    ASSERT_EQ(voutRef.size(), 2u);
    for (size_t i = 0; i < vout.size(); i++) {
        EXPECT_EQ(Keys(vout[i]), (std::vector<std::string>{"value", "n", "scriptPubKey"}));
        // The node reports coins as a real number and the reference reports base units as an
        // integer. Rounding absorbs the binary error of the product, so 1.5 compares as 150000000
        // and 0.00000001 as 1.
        EXPECT_EQ(std::llround(FindJsonMember(vout[i], "value").get_real() * 1e8),
                  FindJsonMember(voutRef[i], "value").get_int64());
        EXPECT_EQ(FindJsonMember(vout[i], "n"), CJsonValue(static_cast<int64_t>(i)));
        const CJsonValue& script = FindJsonMember(vout[i], "scriptPubKey");
        EXPECT_EQ(Keys(script),
                  (std::vector<std::string>{"asm", "hex", "reqSigs", "type", "addresses"}));
        EXPECT_EQ(FindJsonMember(script, "hex"), FindJsonMember(voutRef[i], "script"));
    }
    // The outputs follow the order of the members in the outputs object: the key address first,
    // the script address second.
    EXPECT_EQ(FindJsonMember(FindJsonMember(vout[0], "scriptPubKey"), "type"),
              CJsonValue("pubkeyhash"));
    EXPECT_EQ(FindJsonMember(FindJsonMember(vout[1], "scriptPubKey"), "addresses"),
              CJsonValue(JsonArray{strScriptAddress}));
    EXPECT_EQ(FindJsonMember(FindJsonMember(vout[1], "scriptPubKey"), "type"),
              CJsonValue("scripthash"));
}

// Runs a table of faulty calls, each with a single thing wrong, and checks the error code and the
// start of the message. It ends with the smallest accepted call, an empty transaction.
TEST_F(RawTransactionTest, CreateRefusesEachBadInputAndOutput)
{
    const std::string strAddress = AddressOf(txbuild::Key(1));
    const CJsonValue goodOut = Obj({{strAddress.c_str(), 1}});
    // The members are appended one after the other, so the object really holds the same address
    // twice and the command has to notice it.
    CJsonValue twice = CJsonValue::EmptyObject();
    twice.push_back(strAddress, 1);
    twice.push_back(strAddress, 2);
    // The index is present but is a string. The command reports this as a missing vout key, just
    // as if the member were absent.
    const CJsonValue vinString = Obj({{"txid", std::string(64, 'a')}, {"vout", "0"}});
    const CJsonValue vinNoTxid = Obj({{"vout", 0}});
    const CJsonValue vinBadHex = Obj({{"txid", "xyz0"}, {"vout", 0}});
    struct Case
    {
        JsonArray params;
        int64_t nCode;
        std::string strMessage;
    };
    // The amounts 0 and 84000001 fall on either side of the accepted range and share one message.
    // The last case passes one argument instead of two and gets the usage text under code -1.
    const std::vector<Case> cases = {
        {{JsonArray{Input(uint256(1), -1)}, goodOut},
         -8,
         "Invalid parameter, vout must be positive"},
        {{JsonArray{vinString}, goodOut}, -8, "Invalid parameter, missing vout key"},
        {{JsonArray{vinNoTxid}, goodOut}, -8, "Invalid parameter, missing txid key"},
        {{JsonArray{vinBadHex}, goodOut}, -8, "Invalid parameter, expected hex txid"},
        {{JsonArray{}, twice}, -8, "Invalid parameter, duplicated address: " + strAddress},
        {{JsonArray{}, Obj({{"notanaddress", 1}})}, -5, "Invalid Pelmora address: notanaddress"},
        {{JsonArray{}, Obj({{strAddress.c_str(), 0}})}, -3, "Invalid amount"},
        {{JsonArray{}, Obj({{strAddress.c_str(), 84000001}})}, -3, "Invalid amount"},
        {{goodOut, goodOut}, -3, "Expected type array, got obj"},
        {{CJsonValue(JsonArray{})}, -1, "createrawtransaction [{\"txid\":txid,\"vout\":n},...]"},
    };
    for (const Case& c : cases) {
        const auto failure = Failure("createrawtransaction", c.params);
        EXPECT_EQ(failure.first, c.nCode) << WriteJson(CJsonValue(c.params));
        // Just the beginning is compared, because the usage text runs on after its first line. If
        // the actual message is shorter than the wanted one, substr returns all of it and the
        // comparison fails as it should.
        EXPECT_EQ(failure.second.substr(0, c.strMessage.size()), c.strMessage)
            << WriteJson(CJsonValue(c.params));
    }

    // Nothing in, nothing out: version 1, the clock's time, lock time 0.
    const CTransaction empty =
        FromHex(Call("createrawtransaction", {JsonArray{}, CJsonValue::EmptyObject()}).get_str());
    EXPECT_TRUE(empty.vin.empty());
    EXPECT_TRUE(empty.vout.empty());
    EXPECT_EQ(empty.nVersion, 1);
    EXPECT_EQ(empty.nTime, static_cast<uint32_t>(GetPeerAdjustedTime()));
}

// Pins down how lenient the decoder is: surplus at the end of the hex is ignored, but data that
// ends too early is an error.
TEST_F(RawTransactionTest, DecodeTakesCompletePairsAndRefusesShortData)
{
    const std::string strHex =
        Call("createrawtransaction",
             {JsonArray{Input(uint256(5), 0)}, Obj({{AddressOf(txbuild::Key(2)).c_str(), 2}})})
            .get_str();
    const CJsonValue decoded = Call("decoderawtransaction", {strHex});
    // A single digit left over forms no byte and is dropped, so the result equals that of the
    // clean hex.
    EXPECT_EQ(Call("decoderawtransaction", {strHex + "0"}), decoded);
    // Two whole bytes after the end of the transaction are ignored as well.
    EXPECT_EQ(Call("decoderawtransaction", {strHex + "00ff"}), decoded);
    // Cutting two hex digits removes exactly one byte, enough for the read to run out of data. A
    // number in place of the string fails earlier, at the type check, with a code of its own.
    const std::vector<std::pair<JsonArray, std::pair<int64_t, std::string>>> cases = {
        {{"zz"}, {-22, "TX decode failed"}},
        {{""}, {-22, "TX decode failed"}},
        {{strHex.substr(0, strHex.size() - 2)}, {-22, "TX decode failed"}},
        {{1}, {-3, "Expected type str, got int"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Failure("decoderawtransaction", c.first), c.second)
            << WriteJson(CJsonValue(c.first));
}

// Decodes bare scripts and checks which members appear for which kind. The script address is
// compared with the one the Python script derives from the same bytes.
TEST_F(RawTransactionTest, DecodeScriptNamesTypesAndTheScriptAddress)
{
    // A 2-of-3 multisig: the leading OP_2 is what comes back as reqSigs, and the addresses keep
    // the order of the keys in the script.
    const CScript multisig = CScript()
                             << OP_2 << txbuild::Key(1).GetPubKey() << txbuild::Key(2).GetPubKey()
                             << txbuild::Key(3).GetPubKey() << OP_3 << OP_CHECKMULTISIG;
    const std::string strMultisig = EncodeHex(multisig.begin(), multisig.end());
    const CJsonValue decoded = Call("decodescript", {strMultisig});
    EXPECT_EQ(Keys(decoded),
              (std::vector<std::string>{"asm", "reqSigs", "type", "addresses", "p2sh"}));
    EXPECT_EQ(FindJsonMember(decoded, "reqSigs"), CJsonValue(2));
    EXPECT_EQ(FindJsonMember(decoded, "type"), CJsonValue("multisig"));
    EXPECT_EQ(FindJsonMember(decoded, "addresses"),
              CJsonValue(JsonArray{AddressOf(txbuild::Key(1)), AddressOf(txbuild::Key(2)),
                                   AddressOf(txbuild::Key(3))}));
    EXPECT_EQ(FindJsonMember(decoded, "p2sh").get_str(), ReferenceScriptAddress(strMultisig));

    // The empty script is valid input. It matches no standard form, so reqSigs and addresses are
    // left out, yet it still has a hash and therefore a script address.
    const CJsonValue empty = Call("decodescript", {""});
    EXPECT_EQ(Keys(empty), (std::vector<std::string>{"asm", "type", "p2sh"}));
    EXPECT_EQ(FindJsonMember(empty, "asm"), CJsonValue(""));
    EXPECT_EQ(FindJsonMember(empty, "type"), CJsonValue("nonstandard"));
    EXPECT_EQ(FindJsonMember(empty, "p2sh").get_str(), ReferenceScriptAddress(""));

    // 6a is OP_RETURN and 04 pushes the four bytes 01020304. Such an output can be spent by
    // nobody, so it too lists no addresses or required signatures.
    const CJsonValue data = Call("decodescript", {"6a0401020304"});
    EXPECT_EQ(FindJsonMember(data, "type"), CJsonValue("nulldata"));
    EXPECT_EQ(Keys(data), (std::vector<std::string>{"asm", "type", "p2sh"}));

    EXPECT_EQ(
        Failure("decodescript", {"zz"}),
        std::make_pair(int64_t(-8), std::string("argument must be hexadecimal string (not 'zz')")));
    // Three digits are refused here, whereas decoderawtransaction drops an odd last digit. The two
    // commands do not treat incomplete hex alike.
    EXPECT_EQ(Failure("decodescript", {"abc"}).first, -8);
}

// Follows one spend through its life: created, signed, pooled, confirmed and sent once more. The
// steps depend on each other, since each look-up checks the state that the step before it left
// behind.
TEST_F(RawTransactionTest, SignSendAndLookUpASpend)
{
    // The coinbase holds 10 coins and 9.99 are paid out, so the remaining 0.01 is the fee.
    const std::string strUnsigned =
        Call("createrawtransaction", {JsonArray{Input(txCoinbase.GetHash(), 0)},
                                      Obj({{AddressOf(txbuild::Key(2)).c_str(), 9.99}})})
            .get_str();

    // No wallet and no keys: nothing signs it; with the key it is complete.
    const CJsonValue unsigned_ = Call("signrawtransaction", {strUnsigned});
    EXPECT_EQ(FindJsonMember(unsigned_, "complete"), CJsonValue(false));
    // Arguments go by position. The null fills the place of the previous outputs, which are not
    // needed because the chain holds the coinbase, and lets the keys stand third.
    const CJsonValue signedTx = Call(
        "signrawtransaction", {strUnsigned, CJsonValue(), JsonArray{SecretText(txbuild::Key(1))}});
    EXPECT_EQ(Keys(signedTx), (std::vector<std::string>{"hex", "complete"}));
    EXPECT_EQ(FindJsonMember(signedTx, "complete"), CJsonValue(true));
    const std::string strSigned = FindJsonMember(signedTx, "hex").get_str();
    const CTransaction tx = FromHex(strSigned);
    EXPECT_FALSE(tx.vin[0].scriptSig.empty());
    // Signing again with no key keeps the complete signature of the copy it was given.
    EXPECT_EQ(FindJsonMember(Call("signrawtransaction", {strSigned}), "complete"),
              CJsonValue(true));

    const std::string strTxid = Call("sendrawtransaction", {strSigned}).get_str();
    // The id is also computed locally from the signed bytes, so the command's answer is checked
    // against the transaction itself.
    EXPECT_EQ(strTxid, tx.GetHash().GetHexString());
    EXPECT_EQ(Call("getrawmempool"), CJsonValue(JsonArray{strTxid}));
    // Already pooled: relayed again, same answer.
    EXPECT_EQ(Call("sendrawtransaction", {strSigned}).get_str(), strTxid);

    // With 1 as the second argument the answer is an object; without it, the bare hex. A pooled
    // transaction has no block, so the block members are absent.
    const CJsonValue pooled = Call("getrawtransaction", {strTxid, 1});
    EXPECT_EQ(Keys(pooled), (std::vector<std::string>{"hex", "txid", "version", "time", "locktime",
                                                      "vin", "vout"}));
    EXPECT_EQ(FindJsonMember(pooled, "hex").get_str(), strSigned);
    EXPECT_EQ(Call("getrawtransaction", {strTxid}).get_str(), strSigned);

    // Confirmed in a block, nine below the tip.
    AddWorkBlock({tx});
    // The hash is taken before more blocks are added, because the tip moves with each of them.
    const uint256 hashBlock = Tip()->GetBlockHash();
    AddWorkBlocks(9);
    const CJsonValue confirmed = Call("getrawtransaction", {strTxid, 1});
    // The name time appears twice: at position 3 for the transaction's own time and at position 9
    // for the block's.
    EXPECT_EQ(Keys(confirmed),
              (std::vector<std::string>{"hex", "txid", "version", "time", "locktime", "vin", "vout",
                                        "blockhash", "confirmations", "time", "blocktime"}));
    EXPECT_EQ(FindJsonMember(confirmed, "blockhash").get_str(), hashBlock.GetHexString());
    // The containing block counts as one confirmation and the nine above it make 10.
    EXPECT_EQ(FindJsonMember(confirmed, "confirmations"), CJsonValue(10));
    // The second time member is read by position, since a look-up by name cannot tell it from the
    // first. It must equal blocktime.
    EXPECT_EQ(confirmed.get_obj()[9].second, FindJsonMember(confirmed, "blocktime"));
    EXPECT_EQ(
        Failure("sendrawtransaction", {strSigned}),
        std::make_pair(int64_t(-5), "transaction already in block " + hashBlock.GetHexString()));

    // Sixty-four f digits are a well-formed id that nothing has. The flag must be a number: true
    // is refused, not read as 1.
    const std::vector<std::pair<JsonArray, std::pair<int64_t, std::string>>> cases = {
        {{std::string(64, 'f')}, {-5, "No information available about transaction"}},
        {{strTxid, true}, {-1, "value is type bool, expected int"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Failure("getrawtransaction", c.first), c.second);
    // A spend of an output nobody has is refused by the pool.
    const std::string strOrphan =
        FindJsonMember(
            Call("signrawtransaction",
                 {Call("createrawtransaction", {JsonArray{Input(uint256(9), 0)},
                                                Obj({{AddressOf(txbuild::Key(2)).c_str(), 1}})}),
                  CJsonValue(), JsonArray{SecretText(txbuild::Key(1))}}),
            "hex")
            .get_str();
    EXPECT_EQ(Failure("sendrawtransaction", {strOrphan}),
              std::make_pair(int64_t(-22), std::string("TX rejected")));
}

// Shows that two signers who never share keys can finish one spend: each signs a separate copy,
// and a third call joins the copies.
TEST_F(RawTransactionTest, CopiesSignedByEachKeyMergeIntoACompleteMultisigSpend)
{
    // A 2-of-2 output the chain holds, paid from the mature coinbase.
    const CScript multisig = CScript() << OP_2 << txbuild::Key(2).GetPubKey()
                                       << txbuild::Key(3).GetPubKey() << OP_2 << OP_CHECKMULTISIG;
    // Spends the coinbase's 10 coins into a 9-coin output, leaving 1 as the fee. The script stands
    // in the output in full, not as a hash, so no redeem script is needed to sign for it.
    CTransaction txFund = txbuild::Spend({COutPoint(txCoinbase.GetHash(), 0)},
                                         {CTxOut(9 * COIN, multisig)}, Tip()->nTime + 64);
    txbuild::SignAll(txFund, {&txCoinbase});
    // The funding transaction has to be in the chain before the signing calls, which are given no
    // previous outputs and must find its script themselves.
    AddWorkBlock({txFund});

    const std::string strUnsigned =
        Call("createrawtransaction", {JsonArray{Input(txFund.GetHash(), 0)},
                                      Obj({{AddressOf(txbuild::Key(4)).c_str(), 8}})})
            .get_str();
    // Both calls start from the same unsigned hex, so each copy holds one of the two required
    // signatures and is incomplete on its own.
    const CJsonValue byTwo = Call(
        "signrawtransaction", {strUnsigned, CJsonValue(), JsonArray{SecretText(txbuild::Key(2))}});
    const CJsonValue byThree = Call(
        "signrawtransaction", {strUnsigned, CJsonValue(), JsonArray{SecretText(txbuild::Key(3))}});
    EXPECT_EQ(FindJsonMember(byTwo, "complete"), CJsonValue(false));
    EXPECT_EQ(FindJsonMember(byThree, "complete"), CJsonValue(false));
    // Neither key is given for the merge.
    const CJsonValue merged =
        Call("signrawtransaction",
             {FindJsonMember(byTwo, "hex").get_str() + FindJsonMember(byThree, "hex").get_str(),
              CJsonValue(), JsonArray{SecretText(txbuild::Key(5))}});
    // The two copies were passed as one string, simply run together. Key 5 is not in the script
    // and can add nothing, so the count of two is reached from the signatures already in the
    // copies, one from each.
    EXPECT_EQ(FindJsonMember(merged, "complete"), CJsonValue(true));
    const CTransaction txMerged = FromHex(FindJsonMember(merged, "hex").get_str());
    // Acceptance by the pool confirms what the complete flag claims, since the spend is sent there
    // with the merged signatures.
    EXPECT_EQ(Call("sendrawtransaction", {FindJsonMember(merged, "hex")}).get_str(),
              txMerged.GetHash().GetHexString());
}

// Checks the refusals of the optional arguments first, then a few unusual calls that must succeed.
// The shared transaction has one input the chain knows and one it does not, so it can never become
// complete here.
TEST_F(RawTransactionTest, SignRefusesBadArguments)
{
    const std::string strUnsigned =
        Call("createrawtransaction",
             {JsonArray{Input(txCoinbase.GetHash(), 0), Input(uint256(3), 1)},
              Obj({{AddressOf(txbuild::Key(2)).c_str(), 9.99}})})
            .get_str();
    const std::string strKey = SecretText(txbuild::Key(1));
    // A script-hash output for the one-byte script OP_TRUE, used to see when a redeem script is
    // demanded.
    const CScript p2sh = BuildScriptForDestination(CScriptID(CScript() << OP_TRUE));
    const std::string strP2sh = EncodeHex(p2sh.begin(), p2sh.end());
    const std::string strOwnScript =
        EncodeHex(txCoinbase.vout[0].scriptPubKey.begin(), txCoinbase.vout[0].scriptPubKey.end());
    // Builds a previous-output entry without a redeemScript member. The index is signed so that -1
    // can be passed.
    auto prev = [](const uint256& txid, int64_t n, const std::string& strScript) {
        return Obj({{"txid", txid.GetHexString()}, {"vout", n}, {"scriptPubKey", strScript}});
    };
    struct Case
    {
        JsonArray params;
        int64_t nCode;
        std::string strMessage;
    };
    // Twenty extra digits are 10 bytes, the start of a second copy that breaks off; unlike in
    // decoderawtransaction, the surplus is an error, because further bytes are read as another
    // copy. Signature type names are case-sensitive, so "all" fails. An entry for an output the
    // chain knows must repeat its real script: 51 is OP_TRUE, printed as 1, and does not match the
    // coinbase's.
    const std::vector<Case> cases = {
        {{""}, -22, "Missing transaction"},
        {{strUnsigned + strUnsigned.substr(0, 20)}, -22, "TX decode failed"},
        {{strUnsigned, CJsonValue(), CJsonValue(), "all"}, -8, "Invalid sighash param"},
        {{strUnsigned, CJsonValue(), JsonArray{"notakey"}}, -5, "Invalid private key"},
        {{strUnsigned, JsonArray{1}},
         -22,
         "expected object with {\"txid'\",\"vout\",\"scriptPubKey\"}"},
        {{strUnsigned, JsonArray{Obj({{"txid", "00"}, {"vout", 0}})}}, -3, "Missing scriptPubKey"},
        {{strUnsigned, JsonArray{Obj({{"txid", "00"}, {"vout", "0"}, {"scriptPubKey", ""}})}},
         -3,
         "Expected type int for vout, got str"},
        {{strUnsigned, JsonArray{prev(uint256(3), -1, "51")}}, -22, "vout must be positive"},
        {{strUnsigned, JsonArray{prev(uint256(3), 1, "5")}},
         -22,
         "scriptPubKey must be hexadecimal"},
        {{strUnsigned, JsonArray{Obj({{"txid", "xx"}, {"vout", 1}, {"scriptPubKey", "51"}})}},
         -22,
         "txid must be hexadecimal"},
        {{strUnsigned, JsonArray{prev(txCoinbase.GetHash(), 0, "51")}},
         -22,
         "Previous output scriptPubKey mismatch:\n" + txCoinbase.vout[0].scriptPubKey.ToString() +
             "\nvs:\n1"},
        {{strUnsigned, JsonArray{prev(uint256(3), 1, strP2sh)}, JsonArray{strKey}},
         -3,
         "Missing redeemScript"},
        {{1}, -3, "Expected type str, got int"},
        {{strUnsigned, CJsonValue(), CJsonValue(), 1}, -3, "Expected type str, got int"},
    };
    for (const Case& c : cases) {
        const auto failure = Failure("signrawtransaction", c.params);
        EXPECT_EQ(failure.first, c.nCode) << WriteJson(CJsonValue(c.params));
        // These messages are compared whole, not by their beginning as in the createrawtransaction
        // table.
        EXPECT_EQ(failure.second, c.strMessage) << WriteJson(CJsonValue(c.params));
    }

    // Without keys a pay-to-script-hash entry needs no redeem script.
    EXPECT_EQ(FindJsonMember(Call("signrawtransaction",
                                  {strUnsigned, JsonArray{prev(uint256(4), 0, strP2sh)}}),
                             "complete"),
              CJsonValue(false));
    // The same script listed twice is accepted; the unknown second input keeps the transaction
    // incomplete.
    const CJsonValue result =
        Call("signrawtransaction", {strUnsigned,
                                    JsonArray{prev(txCoinbase.GetHash(), 0, strOwnScript),
                                              prev(txCoinbase.GetHash(), 0, strOwnScript)},
                                    JsonArray{strKey}, "ALL|ANYONECANPAY"});
    EXPECT_EQ(FindJsonMember(result, "complete"), CJsonValue(false));
    const CTransaction tx = FromHex(FindJsonMember(result, "hex").get_str());
    // The signature made for the known input is returned even though the call as a whole is
    // incomplete, and the unknown input keeps an empty script.
    EXPECT_FALSE(tx.vin[0].scriptSig.empty());
    EXPECT_TRUE(tx.vin[1].scriptSig.empty());
    // SINGLE with two inputs and one output signs the first alone.
    EXPECT_EQ(FindJsonMember(Call("signrawtransaction",
                                  {strUnsigned, CJsonValue(), JsonArray{strKey}, "SINGLE"}),
                             "complete"),
              CJsonValue(false));
}

// A chain with the address index switched on, holding a small known set of transactions for one
// address. The ids are kept so that tests can name expected results by their position in the
// index.
class AddressSearchTest : public ChainRpcTest
{
protected:
    void SetUp() override
    {
        ChainRpcTest::SetUp();
        // The option is set before the blocks are added, so that their transactions are in the
        // index when it is queried below.
        Parse({"-datadir=" + (home / "data").string(), "-addrindex=1"});
        // Every coinbase pays key 1: five transactions under its address.
        AddWorkBlocks(5);
        ASSERT_TRUE(FindTransactionsByDestination(
            CTxDestination(txbuild::Key(1).GetPubKey().GetKeyId()), vIndexed));
        // A failed assertion in SetUp keeps the test body from running, so the tests may use
        // positions 0 to 4 without checking the size.
        ASSERT_EQ(vIndexed.size(), 5u);
    }

    std::vector<uint256> vIndexed;  // in the index's own order
};

// Checks which part of the address's five transactions a skip and a count select, including
// negative and extreme values, then the verbose form and an address without transactions.
TEST_F(AddressSearchTest, SkipAndCountWindowTheIndexedTransactions)
{
    const std::string strAddress = AddressOf(txbuild::Key(1));
    struct Case
    {
        int64_t nSkip;
        int64_t nCount;
        std::vector<size_t> vExpected;  // positions in the index
    };
    const int64_t INT_MAX32 = 2147483647;
    const int64_t INT_MIN32 = -INT_MAX32 - 1;
    // A negative skip counts from the end: -2 gives 5 - 2 = 3, hence positions 3 and 4. If that
    // lands before the start, as with -10, the window begins at 0. A negative count selects
    // nothing, and so does a skip of 5, the size of the list. In the first extreme case 3 +
    // 2147483647 = 2147483650, which is past the 32-bit limit.
    const std::vector<Case> cases = {
        {0, 100, {0, 1, 2, 3, 4}},
        {1, 2, {1, 2}},
        {-2, 100, {3, 4}},
        {-10, 3, {0, 1, 2}},
        {0, -5, {}},
        {5, 1, {}},
        // The sum of the two would leave 32 bits; it is formed in 64.
        {3, INT_MAX32, {3, 4}},
        {INT_MAX32, INT_MAX32, {}},
        {INT_MIN32, INT_MAX32, {0, 1, 2, 3, 4}},
        // Read as 32-bit numbers: 2^32 + 1 is 1.
        {4294967297LL, 1, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.nSkip) + " " + std::to_string(c.nCount));
        // The 0 asks for plain hex strings, which are decoded and hashed below so that they can be
        // compared with the indexed ids.
        const CJsonValue found = Call("searchrawtransactions", {strAddress, 0, c.nSkip, c.nCount});
        std::vector<std::string> vGot, vWanted;
        for (const CJsonValue& hex : found.get_array())
            vGot.push_back(FromHex(hex.get_str()).GetHash().GetHexString());
        for (size_t n : c.vExpected)
            vWanted.push_back(vIndexed[n].GetHexString());
        EXPECT_EQ(vGot, vWanted);
    }

    // Verbose (the default): the transaction's members, its block, then its bytes.
    const CJsonValue verbose = Call("searchrawtransactions", {strAddress, 1, -1});
    ASSERT_EQ(verbose.get_array().size(), 1u);
    const CJsonValue& entry = verbose.get_array()[0];
    EXPECT_EQ(FindJsonMember(entry, "txid").get_str(), vIndexed[4].GetHexString());
    // As in getrawtransaction, time is listed twice, first the transaction's and then the block's,
    // but here the hex comes last.
    EXPECT_EQ(Keys(entry),
              (std::vector<std::string>{"txid", "version", "time", "locktime", "vin", "vout",
                                        "blockhash", "confirmations", "time", "blocktime", "hex"}));
    EXPECT_EQ(FromHex(FindJsonMember(entry, "hex").get_str()).GetHash(), vIndexed[4]);
    EXPECT_EQ(Call("searchrawtransactions", {strAddress}).get_array().size(), 5u);

    // An address with no indexed transactions is an error, while a window that misses the existing
    // ones, as in the table above, gives an empty array.
    EXPECT_EQ(Failure("searchrawtransactions", {AddressOf(txbuild::Key(7))}),
              std::make_pair(int64_t(-20), std::string("Cannot search for address")));
}
