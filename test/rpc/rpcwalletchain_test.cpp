// The chain commands that read the main wallet, with a wallet in memory on the block-test chain:
// the unspent-output listing, signing with the wallet's keys, and the description of owned and
// watched addresses that the address checks append.

#include <gtest/gtest.h>

#include "chain/base58check.h"
#include "chain/blockfile.h"
#include "chainrpc_fixture.h"
#include "script/standard.h"
#include "util/strencodings.h"
#include "wallet/wallet.h"

#include <string>
#include <vector>

namespace {

std::string AddressOf(const CTxDestination& dest)
{
    return CBase58Address(dest).ToString();
}

}  // namespace

// Key 1 belongs to the wallet, and the other keys serve as foreign, watched or multisig ones.
// Blocks reach the wallet only through AddOwnBlocks, so a test that needs coins must call it
// first. The test of address descriptions needs none and works on keys and scripts alone.
class WalletChainRpcTest : public ChainWalletRpcTest
{
protected:
    // Blocks whose coinbases pay key 1, each shown to the wallet.
    void AddOwnBlocks(int n)
    {
        for (int i = 0; i < n; i++) {
            // The block comes back as an index entry, so it is read from disk below to get at the
            // coinbase the wallet needs.
            const CBlockIndexEntry* pentry =
                AddWorkBlock({}, {CTxOut(10 * COIN, txbuild::PayToKeyHash(txbuild::Key(1)))});
            CBlock block;
            // A failed assertion here leaves this helper but not the test that called it.
            ASSERT_TRUE(ReadBlockFromDisk(block, pentry));
            // cs_main is taken before cs_wallet, as elsewhere in these tests, and only after the
            // block has been added.
            LOCK2(cs_main, wallet.cs_wallet);
            (void)wallet.AddIfMine(block.vtx[0], &block, true);
        }
    }
};

// Runs listunspent through its depth range, its address filter and its errors, then spends a
// listed output and repeats the calls with no wallet installed.
TEST_F(WalletChainRpcTest, UnspentOutputsByDepthAndAddress)
{
    // With 12 blocks, block n is 13 - n deep: block 1 is at 12, block 2 at 11, and block 3 at 10
    // is still too young to be listed.
    AddOwnBlocks(12);
    const std::string strAddress = AddressOf(txbuild::Key(1).GetPubKey().GetKeyId());
    {
        // An in-memory wallet keeps the label but has no file to write it to.
        LOCK(wallet.cs_wallet);
        (void)wallet.SetAddressLabel(txbuild::Key(1).GetPubKey().GetKeyId(), "miner");
    }
    // Coinbases are listed from 11 blocks deep, one past the maturity of 10, where the memory
    // pool takes their spend: blocks 1 and 2 of the 12.
    const CJsonValue all = Call("listunspent");
    ASSERT_EQ(all.get_array().size(), 2u);
    const CJsonValue& entry = all.get_array()[0];
    EXPECT_EQ(Keys(entry),
              (std::vector<std::string>{"txid", "vout", "address", "account", "scriptPubKey",
                                        "amount", "confirmations", "spendable"}));
    EXPECT_EQ(FindJsonMember(entry, "address"), CJsonValue(strAddress));
    EXPECT_EQ(FindJsonMember(entry, "account"), CJsonValue("miner"));
    EXPECT_EQ(FindJsonMember(entry, "spendable"), CJsonValue(true));
    EXPECT_DOUBLE_EQ(FindJsonMember(entry, "amount").get_real(), 10.0);

    // A minconf of 0 does not bring in the younger coinbases, since maturity is checked apart from
    // the depth range.
    EXPECT_EQ(Call("listunspent", {0}), all);
    // Just block 1 is exactly 12 deep.
    EXPECT_EQ(Call("listunspent", {12, 12}).get_array().size(), 1u);
    // A range with the minimum above the maximum is empty and not an error.
    EXPECT_EQ(Call("listunspent", {5, 4}), CJsonValue::EmptyArray());
    EXPECT_EQ(Call("listunspent", {1, 9999999, JsonArray{strAddress}}), all);
    const std::string strOther = AddressOf(txbuild::Key(2).GetPubKey().GetKeyId());
    EXPECT_EQ(Call("listunspent", {1, 9999999, JsonArray{strOther}}), CJsonValue::EmptyArray());
    // An empty address array means no filter, unlike an array with an address that matches
    // nothing.
    EXPECT_EQ(Call("listunspent", {1, 9999999, CJsonValue::EmptyArray()}), all);

    // Each case pairs the parameters with the error code and the start of the message: a repeated
    // address, an address that does not parse, a string where a number belongs, and one parameter
    // too many.
    const std::vector<std::pair<JsonArray, std::pair<int64_t, std::string>>> cases = {
        {{1, 9999999, JsonArray{strOther, strOther}},
         {-8, "Invalid parameter, duplicated address: " + strOther}},
        {{1, 9999999, JsonArray{"nope"}}, {-5, "Invalid Pelmora address: nope"}},
        {{"1"}, {-3, "Expected type int, got str"}},
        {{1, 2, 3, 4}, {-1, "listunspent [minconf=1] [maxconf=9999999]  [\"address\",...]"}},
    };
    for (const auto& c : cases) {
        const auto failure = Failure("listunspent", c.first);
        EXPECT_EQ(failure.first, c.second.first);
        // Only as many characters as the expected text has are compared, so a message may run on
        // after it. A shorter message gives a shorter string and fails the comparison.
        EXPECT_EQ(failure.second.substr(0, c.second.second.size()), c.second.second);
    }

    // The wallet's own key signs a spend of one of them.
    const std::string strUnsigned =
        Call("createrawtransaction",
             {JsonArray{Obj({{"txid", FindJsonMember(entry, "txid")}, {"vout", 0}})},
              Obj({{strOther.c_str(), 9.9}})})
            .get_str();
    // The spend takes a 10-coin coinbase and pays out 9.9, leaving 0.1 as the fee. No keys are
    // passed, so the signature can come only from the wallet.
    EXPECT_EQ(FindJsonMember(Call("signrawtransaction", {strUnsigned}), "complete"),
              CJsonValue(true));

    // Without a wallet the command does not exist.
    servicesWallet.pwallet = nullptr;  // as if none were loaded
    EXPECT_EQ(Failure("listunspent"),
              std::make_pair(int64_t(-32601), std::string("Method not found (disabled)")));
    // Signing still exists without a wallet, but it finds no key for the input: the result is
    // incomplete and not an error.
    EXPECT_EQ(FindJsonMember(Call("signrawtransaction", {strUnsigned}), "complete"),
              CJsonValue(false));
}

// The members that validateaddress returns depend on how much the wallet knows of the address: its
// key, its script or just its hash.
TEST_F(WalletChainRpcTest, OwnedAndWatchedAddressesAreDescribed)
{
    const CKeyID keyOwn = txbuild::Key(1).GetPubKey().GetKeyId();
    const CKeyID keyWatched = txbuild::Key(2).GetPubKey().GetKeyId();
    // A script needing 2 of the 3 keys 1, 3 and 4, of which the wallet is known to hold key 1.
    const CScript multisig = CScript()
                             << OP_2 << txbuild::Key(1).GetPubKey() << txbuild::Key(3).GetPubKey()
                             << txbuild::Key(4).GetPubKey() << OP_3 << OP_CHECKMULTISIG;
    const CScript unknownRedeem = CScript() << OP_TRUE;
    {
        LOCK2(cs_main, wallet.cs_wallet);
        ASSERT_TRUE(wallet.AddWatchScript(BuildScriptForDestination(keyWatched)));
        // An address of a script carries only its hash, so the wallet must be given the script
        // itself to describe it. This is done for the multisig script and left out for
        // unknownRedeem, which is watched by its address alone.
        ASSERT_TRUE(wallet.AddCScript(multisig));
        ASSERT_TRUE(wallet.AddWatchScript(BuildScriptForDestination(CScriptID(multisig))));
        ASSERT_TRUE(wallet.AddWatchScript(BuildScriptForDestination(CScriptID(unknownRedeem))));
    }
    struct Case
    {
        CTxDestination dest;
        std::vector<std::string> vKeys;
    };
    // An own key adds the public key. A watched key address does not, since the wallet was given
    // its script and not the key. Sigsrequired appears when the redeem script is known, and for
    // key 5, which the wallet has never seen, the description ends at ismine.
    const std::vector<Case> cases = {
        {keyOwn,
         {"isvalid", "address", "ismine", "iswatchonly", "isscript", "pubkey", "iscompressed"}},
        {keyWatched, {"isvalid", "address", "ismine", "iswatchonly", "isscript"}},
        {CScriptID(multisig),
         {"isvalid", "address", "ismine", "iswatchonly", "isscript", "script", "hex", "addresses",
          "sigsrequired"}},
        {CScriptID(unknownRedeem),
         {"isvalid", "address", "ismine", "iswatchonly", "isscript", "script", "hex", "addresses"}},
        {txbuild::Key(5).GetPubKey().GetKeyId(), {"isvalid", "address", "ismine"}},
    };
    for (const Case& c : cases) {
        const CJsonValue result = Call("validateaddress", {AddressOf(c.dest)});
        EXPECT_EQ(Keys(result), c.vKeys) << AddressOf(c.dest);
    }

    const CJsonValue own = Call("validateaddress", {AddressOf(keyOwn)});
    const CPubKey pubkey = txbuild::Key(1).GetPubKey();
    EXPECT_EQ(FindJsonMember(own, "pubkey").get_str(), EncodeHex(pubkey.begin(), pubkey.end()));
    // A compressed public key has 33 bytes, which makes 66 hex digits.
    EXPECT_EQ(FindJsonMember(own, "pubkey").get_str().size(), 66u);
    EXPECT_EQ(FindJsonMember(own, "iscompressed"), CJsonValue(true));
    EXPECT_EQ(FindJsonMember(own, "ismine"), CJsonValue(true));

    const CJsonValue script = Call("validateaddress", {AddressOf(CScriptID(multisig))});
    EXPECT_EQ(FindJsonMember(script, "script"), CJsonValue("multisig"));
    EXPECT_EQ(FindJsonMember(script, "hex").get_str(), EncodeHex(multisig.begin(), multisig.end()));
    EXPECT_EQ(FindJsonMember(script, "sigsrequired"), CJsonValue(2));
    // The addresses follow the order of the keys in the script.
    EXPECT_EQ(FindJsonMember(script, "addresses"),
              CJsonValue(JsonArray{AddressOf(txbuild::Key(1).GetPubKey().GetKeyId()),
                                   AddressOf(txbuild::Key(3).GetPubKey().GetKeyId()),
                                   AddressOf(txbuild::Key(4).GetPubKey().GetKeyId())}));

    const CJsonValue unknown = Call("validateaddress", {AddressOf(CScriptID(unknownRedeem))});
    EXPECT_EQ(FindJsonMember(unknown, "script"), CJsonValue("nonstandard"));
    // When the script behind the hash is not known, hex and addresses are still present but empty.
    EXPECT_EQ(FindJsonMember(unknown, "hex"), CJsonValue(""));
    EXPECT_EQ(FindJsonMember(unknown, "addresses"), CJsonValue::EmptyArray());
    EXPECT_EQ(FindJsonMember(unknown, "iswatchonly"), CJsonValue(true));
}

// Tries the same unsigned transaction with the wallet locked, then unlocked for staking only, then
// fully unlocked.
TEST_F(WalletChainRpcTest, LockedWalletSignsOnlyWithGivenKeys)
{
    // Eleven blocks put the coinbase of block 1 at the depth of 11 from which it can be spent.
    AddOwnBlocks(11);
    CTransaction txCoinbase;
    {
        LOCK(cs_main);
        // The successor of the genesis block on the main chain is block 1, and cs_main is held
        // while the chain is followed.
        txCoinbase = ReadCoinbase(pentryGenesis->pnextMain);
    }
    const std::string strUnsigned =
        Call("createrawtransaction",
             {JsonArray{Obj({{"txid", txCoinbase.GetHash().GetHexString()}, {"vout", 0}})},
              Obj({{AddressOf(txbuild::Key(2).GetPubKey().GetKeyId()).c_str(), 9.9}})})
            .get_str();
    // The null holds the place of the second parameter, so that the private key lands in the
    // third.
    const JsonArray vWithKey{strUnsigned, CJsonValue(),
                             JsonArray{CBase58Secret(txbuild::Key(1)).ToString()}};
    {
        LOCK2(cs_main, wallet.cs_wallet);
        ASSERT_TRUE(wallet.EncryptWithPassphrase("chain pass"));
        ASSERT_TRUE(wallet.Lock());
    }
    EXPECT_EQ(
        Failure("signrawtransaction", {strUnsigned}),
        std::make_pair(int64_t(-13), std::string("Error: Please enter the wallet passphrase with "
                                                 "walletpassphrase first.")));
    // With the key given in the call the locked wallet is no obstacle, because its own keys are
    // not needed.
    EXPECT_EQ(FindJsonMember(Call("signrawtransaction", vWithKey), "complete"), CJsonValue(true));

    {
        LOCK2(cs_main, wallet.cs_wallet);
        ASSERT_TRUE(wallet.Unlock("chain pass"));
    }
    // The wallet itself is fully unlocked at this point, so the refusal below comes from this flag
    // alone.
    fStakingOnlyUnlock = true;
    // The result is stored and the flag reset before anything is checked, because the flag is
    // global and would otherwise stay set for the calls that follow.
    const auto failure = Failure("signrawtransaction", {strUnsigned});
    fStakingOnlyUnlock = false;
    EXPECT_EQ(failure, std::make_pair(int64_t(-13),
                                      std::string("Error: Wallet is unlocked for staking only.")));
    EXPECT_EQ(FindJsonMember(Call("signrawtransaction", {strUnsigned}), "complete"),
              CJsonValue(true));
}
