// Stealth addresses in the wallet and payments to them: adding, relabelling, encryption and
// locking of the spend secret, detection unlocked and locked (placeholders completed at unlock),
// narrations, and the bound on markers. Payments are built from an independent Python
// computation of the one-time key, its secret, the address text and the encrypted narration.
#include "chain/base58check.h"
#include "key/crypter.h"
#include "script/standard.h"
#include "util/random.h"
#include "util/strencodings.h"
#include "util/time.h"
#include "wallet/stealthaddress.h"
#include "wallet/stealthpayment.h"
#include "wallet_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

constexpr int64_t T0 = 1700000000;
constexpr int64_t COIN_UNITS = 100000000;

// One line of the independent reference for a payment with ephemeral secret e.
struct RefPayment
{
    Bytes scanPub, spendPub, ephemPub, shared, oneTimePub, oneTimeSecret;
    std::string text;
    Bytes hash160;
    Bytes narration;
};

std::string SecretHex(const SecureByteVector& v)
{
    return EncodeHex(v.begin(), v.end());
}

std::vector<std::string> RunReference(const std::string& mode, const std::vector<std::string>& args)
{
    std::string command =
        "/usr/bin/python3 " PELMORA_TEST_DATA_DIR "/stealth_payment_ref.py " + mode;
    for (const std::string& a : args)
        command += " " + a;
    bool ok = false;
    const std::string out = testtools::RunCommand(command, ok);
    EXPECT_TRUE(ok) << "needs /usr/bin/python3 with python3-ecdsa and python3-cryptography: "
                    << out;
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

RefPayment ReferencePayment(const CStealthAddress& sx, const CEcSecret& e, const std::string& text)
{
    const std::string arg = SecretHex(sx.scan_privkey) + ":" + SecretHex(sx.spend_privkey) + ":" +
                            EncodeHex(e.begin(), e.end()) + ":" +
                            EncodeHex(text.begin(), text.end());
    const std::vector<std::string> lines = RunReference("enc", {arg});
    RefPayment ref;
    if (lines.size() != 1)
        return ref;
    std::istringstream in(lines[0]);
    std::string q, r, p, c, o, s, h, n;
    in >> q >> r >> p >> c >> o >> s >> ref.text >> h >> n;
    ref.scanPub = DecodeHex(q);
    ref.spendPub = DecodeHex(r);
    ref.ephemPub = DecodeHex(p);
    ref.shared = DecodeHex(c);
    ref.oneTimePub = DecodeHex(o);
    ref.oneTimeSecret = DecodeHex(s);
    ref.hash160 = DecodeHex(h);
    if (n != "-")
        ref.narration = DecodeHex(n);
    return ref;
}

CKeyID KeyIdOf(const Bytes& hash160)
{
    uint160 h;
    std::memcpy(h.begin(), hash160.data(), 20);
    return CKeyID(h);
}

CScript PayToKeyId(const CKeyID& id)
{
    return BuildScriptForDestination(CTxDestination(id));
}

CEcSecret RandomEphemeral()
{
    CEcSecret e;
    EXPECT_EQ(GenerateRandomSecret(e), 0);
    return e;
}

class StealthWalletTest : public WalletObjectTest
{
public:
    void SetUp() override
    {
        WalletObjectTest::SetUp();
        OverrideClockTime(T0);
        ASSERT_EQ(Open(), WALLET_LOAD_OK);
        chain.AddBlock({Payment({{ForeignScript(), COIN_UNITS}}, 999)}, T0 - 10000);
    }

    CStealthAddress NewOwned(const std::string& label)
    {
        CStealthAddress sx;
        std::string strError;
        EXPECT_TRUE(wallet->NewStealthAddress(strError, label, sx)) << strError;
        return sx;
    }

    // The payment and its marker, as a payer builds them from the reference's values.
    static CTransaction StealthPayment(const RefPayment& ref, int64_t nAmount, uint32_t nSeed,
                                       bool fMarkerFirst = false)
    {
        const CScript pay = PayToKeyId(KeyIdOf(ref.hash160));
        const CScript marker = BuildStealthMarkerScript(ref.ephemPub, ref.narration);
        if (fMarkerFirst)
            return Payment({{marker, 0}, {ForeignScript(), 5 * COIN_UNITS}, {pay, nAmount}}, nSeed);
        return Payment({{ForeignScript(), 5 * COIN_UNITS}, {pay, nAmount}, {marker, 0}}, nSeed);
    }

    void ToPool(const CTransaction& tx)
    {
        chain.mapPool[tx.GetHash()] = tx;
        wallet->SyncTransaction(tx, nullptr, true);
    }

    const CStealthAddress* Held(const CStealthAddress& sx)
    {
        LOCK(wallet->cs_wallet);
        auto it = wallet->stealthAddresses.find(sx);
        return it == wallet->stealthAddresses.end() ? nullptr : &*it;
    }

    // The "sxAddr" record as stored.
    bool StoredAddress(const CStealthAddress& sx, CStealthAddress& sxStored)
    {
        CWalletDB walletdb("wallet.dat", "r");
        sxStored = CStealthAddress();
        sxStored.scan_pubkey = sx.scan_pubkey;
        return walletdb.LoadStealthAddress(sxStored);
    }

    // The key signs and its signature verifies against the one-time public key.
    static bool Signs(const CSecretKey& key, const Bytes& pubkey)
    {
        const uint256 hash = GetRandUint256();
        std::vector<unsigned char> vchSig;
        return key.Sign(hash, vchSig) && CPubKey(pubkey).Verify(hash, vchSig);
    }
};

}  // namespace

// An owned address is stored with its secrets and reloaded owned; a second address on the same
// scan key, owned or public only, is refused and leaves the stored secrets as they were.
TEST_F(StealthWalletTest, AddedAddressSurvivesRestartAndDuplicatesAreRefused)
{
    CStealthAddress sx = NewOwned("savings");
    ASSERT_EQ(sx.scan_privkey.size(), 32u);
    ASSERT_EQ(sx.spend_privkey.size(), 32u);
    std::vector<std::tuple<std::string, bool, ChangeType>> vNotified;
    wallet->NotifyAddressBookChanged.connect(
        [&](CWallet*, const CTxDestination&, const std::string& label, bool fOwned,
            ChangeType mode) { vNotified.emplace_back(label, fOwned, mode); });
    CStealthAddress sxAdd = sx;
    ASSERT_TRUE(wallet->AddStealthAddress(sxAdd));
    ASSERT_EQ(vNotified.size(), 1u);
    EXPECT_EQ(vNotified[0], std::make_tuple(std::string("savings"), true, CT_NEW));

    CStealthAddress sxPublic;
    ASSERT_TRUE(sxPublic.SetEncoded(sx.Encoded()));
    sxPublic.label = "copy";
    CStealthAddress sxOwnedAgain = sx;
    sxOwnedAgain.label = "again";
    testing::internal::CaptureStdout();
    EXPECT_FALSE(wallet->AddStealthAddress(sxPublic));
    EXPECT_FALSE(wallet->AddStealthAddress(sxOwnedAgain));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("is already held"), std::string::npos);
    EXPECT_EQ(vNotified.size(), 1u);

    Close();
    ASSERT_EQ(Open(), WALLET_LOAD_OK);
    const CStealthAddress* pHeld = Held(sx);
    ASSERT_NE(pHeld, nullptr);
    EXPECT_EQ(pHeld->label, "savings");
    EXPECT_EQ(SecretHex(pHeld->scan_privkey), SecretHex(sx.scan_privkey));
    EXPECT_EQ(SecretHex(pHeld->spend_privkey), SecretHex(sx.spend_privkey));
}

// Relabelling: the same label writes nothing, another party's address takes a new label (kind
// updated), an owned address refuses, a missing one is added only when asked (kind new).
TEST_F(StealthWalletTest, UpdateAddressRules)
{
    CStealthAddress sxOwned = NewOwned("mine");
    CStealthAddress sxOwnedAdd = sxOwned;
    ASSERT_TRUE(wallet->AddStealthAddress(sxOwnedAdd));
    const CStealthAddress sxOther = NewOwned("");
    const CStealthAddress sxMissing = NewOwned("");
    ASSERT_TRUE(wallet->UpdateStealthAddress(sxOther.Encoded(), "friend", true));

    struct Case
    {
        const char* name;
        std::string text;
        std::string label;
        bool fAdd;
        bool fResult;
        int nNotified;          // -1: none
        std::string strStored;  // label in the file afterwards
    };
    const std::vector<Case> cases = {
        {"same label", sxOther.Encoded(), "friend", false, true, -1, "friend"},
        {"new label", sxOther.Encoded(), "old friend", false, true, CT_UPDATED, "old friend"},
        {"owned", sxOwned.Encoded(), "renamed", false, false, -1, "mine"},
        {"missing, not added", sxMissing.Encoded(), "x", false, false, -1, ""},
        {"missing, added", sxMissing.Encoded(), "shop", true, true, CT_NEW, "shop"},
        {"not an address", "notastealthaddress", "x", true, false, -1, ""},
    };
    for (const Case& c : cases) {
        int nNotified = -1;
        boost::signals2::scoped_connection conn = wallet->NotifyAddressBookChanged.connect(
            [&](CWallet*, const CTxDestination& dest, const std::string& label, bool fOwned,
                ChangeType mode) {
                EXPECT_NE(boost::get<CStealthAddress>(&dest), nullptr) << c.name;
                EXPECT_EQ(label, c.label) << c.name;
                EXPECT_FALSE(fOwned) << c.name;
                nNotified = mode;
            });
        testing::internal::CaptureStdout();
        EXPECT_EQ(wallet->UpdateStealthAddress(c.text, c.label, c.fAdd), c.fResult) << c.name;
        (void)testing::internal::GetCapturedStdout();
        EXPECT_EQ(nNotified, c.nNotified) << c.name;
        CStealthAddress sxDecoded, sxStored;
        if (!sxDecoded.SetEncoded(c.text))
            continue;
        const bool fStored = StoredAddress(sxDecoded, sxStored);
        EXPECT_EQ(fStored, !c.strStored.empty()) << c.name;
        if (fStored) {
            EXPECT_EQ(sxStored.label, c.strStored) << c.name;
        }
    }
    EXPECT_EQ(Held(sxOwned)->label, "mine");
}

// The spend secret is encrypted in the file of an encrypted wallet and in memory while locked;
// the scan secret stays plain. Adding an owned address needs the wallet unlocked.
TEST_F(StealthWalletTest, SpendSecretFollowsEncryptionLockAndUnlock)
{
    const SecretString strPass = "stealth pass";
    CStealthAddress sxBefore = NewOwned("before");
    const std::string strSpendBefore = SecretHex(sxBefore.spend_privkey);
    ASSERT_TRUE(wallet->AddStealthAddress(sxBefore));
    ASSERT_TRUE(wallet->EncryptWithPassphrase(strPass));
    ASSERT_TRUE(wallet->IsLocked());

    CStealthAddress sxStored;
    ASSERT_TRUE(StoredAddress(sxBefore, sxStored));
    EXPECT_EQ(sxStored.spend_privkey.size(), 48u);
    EXPECT_EQ(SecretHex(sxStored.scan_privkey), SecretHex(sxBefore.scan_privkey));
    EXPECT_EQ(SecretHex(Held(sxBefore)->spend_privkey), SecretHex(sxStored.spend_privkey));

    // Locked: refused, nothing held or stored.
    CStealthAddress sxLocked = NewOwned("locked");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(wallet->AddStealthAddress(sxLocked));
    EXPECT_NE(testing::internal::GetCapturedStdout().find(
                  "Error: CWallet::AddStealthAddress wallet must be unlocked."),
              std::string::npos);
    EXPECT_EQ(Held(sxLocked), nullptr);
    EXPECT_FALSE(StoredAddress(sxLocked, sxStored));

    // Unlocked: the file gets the encrypted secret, memory keeps the plain one until the lock.
    ASSERT_TRUE(wallet->Unlock(strPass));
    EXPECT_EQ(SecretHex(Held(sxBefore)->spend_privkey), strSpendBefore);
    CStealthAddress sxAfter = NewOwned("after");
    const std::string strSpendAfter = SecretHex(sxAfter.spend_privkey);
    ASSERT_TRUE(wallet->AddStealthAddress(sxAfter));
    ASSERT_TRUE(StoredAddress(sxAfter, sxStored));
    EXPECT_EQ(sxStored.spend_privkey.size(), 48u);
    EXPECT_EQ(SecretHex(Held(sxAfter)->spend_privkey), strSpendAfter);
    ASSERT_TRUE(wallet->Lock());
    EXPECT_EQ(SecretHex(Held(sxAfter)->spend_privkey), SecretHex(sxStored.spend_privkey));

    Close();
    ASSERT_EQ(Open(), WALLET_LOAD_OK);
    ASSERT_TRUE(wallet->Unlock(strPass));
    EXPECT_EQ(SecretHex(Held(sxBefore)->spend_privkey), strSpendBefore);
    EXPECT_EQ(SecretHex(Held(sxAfter)->spend_privkey), strSpendAfter);
}

// Unlocked: a payment to an owned address gives the wallet the one-time key whose secret the
// independent computation derives, labelled with the address text, with its narration.
TEST_F(StealthWalletTest, PaymentFoundUnlockedMatchesIndependentDerivation)
{
    CStealthAddress sx = NewOwned("recv");
    CStealthAddress sxAdd = sx;
    ASSERT_TRUE(wallet->AddStealthAddress(sxAdd));
    for (const std::string& strNarration :
         {std::string(), std::string("for the bike"), std::string(47, 'n')}) {
        const RefPayment ref = ReferencePayment(sx, RandomEphemeral(), strNarration);
        ASSERT_EQ(ref.oneTimeSecret.size(), 32u);
        EXPECT_EQ(ref.text, sx.Encoded());
        EXPECT_EQ(ref.scanPub, sx.scan_pubkey);
        EXPECT_EQ(ref.spendPub, sx.spend_pubkey);
        // PKCS#7 always pads: 12 bytes take one block, 47 bytes three.
        EXPECT_EQ(ref.narration.size(),
                  strNarration.empty() ? 0u : (strNarration.size() / 16 + 1) * 16);

        const uint32_t nFoundBefore = wallet->nStealthTxFound;
        const CTransaction tx = StealthPayment(ref, 3 * COIN_UNITS, nFoundBefore);
        ToPool(tx);
        const CKeyID keyId = KeyIdOf(ref.hash160);
        CSecretKey key;
        ASSERT_TRUE(wallet->LookupKey(keyId, key)) << strNarration;
        EXPECT_EQ(EncodeHex(key.begin(), key.end()), EncodeHex(ref.oneTimeSecret));
        const CPubKey pubkey = key.GetPubKey();
        EXPECT_EQ(EncodeHex(pubkey.begin(), pubkey.end()), EncodeHex(ref.oneTimePub));
        EXPECT_TRUE(Signs(key, ref.oneTimePub));
        EXPECT_EQ(wallet->nStealthTxFound, nFoundBefore + 1);

        LOCK2(cs_main, wallet->cs_wallet);
        EXPECT_EQ(wallet->mapAddressBook[CTxDestination(keyId)], sx.Encoded());
        const CWalletTx* pwtx = wallet->FindWalletTx(tx.GetHash());
        ASSERT_NE(pwtx, nullptr);
        const auto it = pwtx->mapValue.find("n_1");
        if (strNarration.empty()) {
            EXPECT_EQ(it, pwtx->mapValue.end());
        } else {
            ASSERT_NE(it, pwtx->mapValue.end());
            EXPECT_EQ(it->second, strNarration);
        }
        EXPECT_EQ(pwtx->GetAvailableCredit(false), 3 * COIN_UNITS);
    }
}

// Locked: the payment leaves a placeholder key with its "sxKeyMeta" record and label; the next
// unlock completes it once (the record replaced, the metadata erased), and it signs after a
// restart. A placeholder without metadata stays one.
TEST_F(StealthWalletTest, PaymentFoundLockedIsCompletedAtUnlock)
{
    const SecretString strPass = "locked pass";
    CStealthAddress sx = NewOwned("recv");
    CStealthAddress sxAdd = sx;
    ASSERT_TRUE(wallet->AddStealthAddress(sxAdd));
    ASSERT_TRUE(wallet->EncryptWithPassphrase(strPass));
    ASSERT_TRUE(wallet->IsLocked());

    const RefPayment ref = ReferencePayment(sx, RandomEphemeral(), "while away");
    const CKeyID keyId = KeyIdOf(ref.hash160);
    const CTransaction tx = StealthPayment(ref, 2 * COIN_UNITS, 7, true);
    ToPool(tx);
    CSecretKey key;
    EXPECT_TRUE(wallet->HasKey(keyId));
    EXPECT_FALSE(wallet->LookupKey(keyId, key));
    EXPECT_EQ(wallet->nStealthTxFound, 1u);
    {
        LOCK(wallet->cs_wallet);
        ASSERT_EQ(wallet->mapStealthKeyMeta.count(keyId), 1u);
        EXPECT_EQ(EncodeHex(wallet->mapStealthKeyMeta[keyId].pkEphemeral.begin(),
                            wallet->mapStealthKeyMeta[keyId].pkEphemeral.end()),
                  EncodeHex(ref.ephemPub));
        EXPECT_EQ(wallet->mapAddressBook[CTxDestination(keyId)], sx.Encoded());
        const CWalletTx* pwtx = wallet->FindWalletTx(tx.GetHash());
        ASSERT_NE(pwtx, nullptr);
        EXPECT_EQ(pwtx->mapValue.at("n_2"), "while away");
    }
    // A placeholder nobody can complete.
    const CPubKey pubOrphan = NewKey().GetPubKey();
    ASSERT_TRUE(wallet->AddEncryptedKey(pubOrphan, {}));

    Close();
    EXPECT_EQ(RecordTypes()["sxKeyMeta"], 1);
    ASSERT_EQ(Open(), WALLET_LOAD_OK);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(wallet->Unlock(strPass));
    const std::string strOut = testing::internal::GetCapturedStdout();
    EXPECT_NE(strOut.find("Error: No metadata found to add secret for " +
                          CBase58Address(CTxDestination(pubOrphan.GetKeyId())).ToString()),
              std::string::npos)
        << strOut;
    EXPECT_EQ(strOut.find("AddKey failed."), std::string::npos) << strOut;
    ASSERT_TRUE(wallet->LookupKey(keyId, key));
    EXPECT_EQ(EncodeHex(key.begin(), key.end()), EncodeHex(ref.oneTimeSecret));
    EXPECT_FALSE(wallet->LookupKey(pubOrphan.GetKeyId(), key));

    Close();
    EXPECT_EQ(RecordTypes()["sxKeyMeta"], 0);
    ASSERT_EQ(Open(), WALLET_LOAD_OK);
    {
        LOCK(wallet->cs_wallet);
        EXPECT_EQ(wallet->mapStealthKeyMeta.count(keyId), 0u);
    }
    ASSERT_TRUE(wallet->Unlock(strPass));
    ASSERT_TRUE(wallet->LookupKey(keyId, key));
    EXPECT_TRUE(Signs(key, ref.oneTimePub));
}

// What the scan makes of marker-like outputs: other OP_RETURN data is ignored, a plaintext
// narration belongs to the output before it (output 0 gives "n_-1"), a narration that does not
// decrypt is dropped while the key is still found, and a payment to someone else adds nothing.
TEST_F(StealthWalletTest, ScanOfMarkerFormsAndNarrations)
{
    CStealthAddress sx = NewOwned("recv");
    CStealthAddress sxAdd = sx;
    ASSERT_TRUE(wallet->AddStealthAddress(sxAdd));
    const RefPayment ref = ReferencePayment(sx, RandomEphemeral(), "");
    const RefPayment refOther = ReferencePayment(NewOwned(""), RandomEphemeral(), "");
    const CScript pay = PayToKeyId(KeyIdOf(ref.hash160));
    const CScript plain20 = CScript() << OP_RETURN << Bytes(20, 0x42);
    const CScript plainNarr = CScript()
                              << OP_RETURN << Bytes{'n', 'p'} << OP_RETURN << Bytes{'h', 'i'};
    const CScript plainBroken = CScript() << OP_RETURN << Bytes{'n', 'p', 'x'};
    // Not a whole number of cipher blocks: it can never decrypt.
    const CScript badCipher = BuildStealthMarkerScript(ref.ephemPub, Bytes(15, 0x5a));

    struct Case
    {
        const char* name;
        std::vector<std::pair<CScript, int64_t>> vout;
        WalletValueMap mapExpected;
        bool fKeyFound;
        uint32_t nSeen;
        const char* pszPrinted;
    };
    const std::vector<Case> cases = {
        // clang-format off
        {"other data", {{plain20, 0}, {pay, COIN_UNITS}}, {}, false, 0, nullptr},
        {"plaintext narration at 0", {{plainNarr, 0}, {ForeignScript(), COIN_UNITS}},
         {{"n_-1", "hi"}}, false, 0, nullptr},
        {"plaintext narration at 2",
         {{ForeignScript(), COIN_UNITS}, {ForeignScript(), COIN_UNITS}, {plainNarr, 0}},
         {{"n_1", "hi"}}, false, 0, nullptr},
        {"broken plaintext narration", {{plainBroken, 0}}, {}, false, 0,
         "Could not extract plaintext narration."},
        {"someone else's payment",
         {{PayToKeyId(KeyIdOf(refOther.hash160)), COIN_UNITS},
          {BuildStealthMarkerScript(refOther.ephemPub, {}), 0}}, {}, false, 1, nullptr},
        // Last: the key it adds stays.
        {"narration does not decrypt", {{pay, COIN_UNITS}, {badCipher, 0}}, {}, true, 1,
         "Decrypt narration failed."},
        // clang-format on
    };
    for (const Case& c : cases) {
        wallet->nStealthTxSeen = 0;
        WalletValueMap mapNarr{{"stale", "entry"}};
        testing::internal::CaptureStdout();
        EXPECT_TRUE(wallet->FindStealthTransactions(Payment(c.vout, 50), mapNarr)) << c.name;
        const std::string strOut = testing::internal::GetCapturedStdout();
        EXPECT_EQ(mapNarr, c.mapExpected) << c.name;
        EXPECT_EQ(wallet->nStealthTxSeen, c.nSeen) << c.name;
        if (c.pszPrinted) {
            EXPECT_NE(strOut.find(c.pszPrinted), std::string::npos) << c.name << ": " << strOut;
        }
        EXPECT_EQ(wallet->HasKey(KeyIdOf(ref.hash160)), c.fKeyFound) << c.name;
    }
    EXPECT_FALSE(wallet->HasKey(KeyIdOf(refOther.hash160)));
}

// A transaction full of markers is scanned only up to the cap: a payment whose marker comes
// after the cap is not found, one whose marker is within it is, whatever follows.
TEST_F(StealthWalletTest, MarkersBeyondTheCapAreNotScanned)
{
    CStealthAddress sx = NewOwned("recv");
    CStealthAddress sxAdd = sx;
    ASSERT_TRUE(wallet->AddStealthAddress(sxAdd));
    std::vector<std::string> args;
    for (int i = 0; i < 3; i++) {
        const CEcSecret e = RandomEphemeral();
        args.push_back(SecretHex(sx.scan_privkey) + ":" + SecretHex(sx.spend_privkey) + ":" +
                       EncodeHex(e.begin(), e.end()));
    }
    const std::vector<std::string> lines = RunReference("enc", args);
    ASSERT_EQ(lines.size(), 3u);
    std::vector<std::pair<Bytes, CKeyID>> vPayments;
    for (const std::string& line : lines) {
        std::istringstream in(line);
        std::string q, r, p, c, o, s, text, h;
        in >> q >> r >> p >> c >> o >> s >> text >> h;
        vPayments.emplace_back(DecodeHex(p), KeyIdOf(DecodeHex(h)));
    }
    // Decoy markers: valid points that pay nothing of ours.
    std::vector<std::pair<CScript, int64_t>> vDecoys;
    for (unsigned int i = 0; i < MAX_STEALTH_MARKERS_PER_TX; i++) {
        EcPointBytes vchPoint;
        ASSERT_EQ(SecretToPublicKey(RandomEphemeral(), vchPoint), 0);
        vDecoys.emplace_back(BuildStealthMarkerScript(vchPoint, {}), 0);
    }

    // Within the cap: the real marker first, the decoys after it.
    std::vector<std::pair<CScript, int64_t>> vout = {
        {PayToKeyId(vPayments[0].second), COIN_UNITS},
        {BuildStealthMarkerScript(vPayments[0].first, {}), 0}};
    vout.insert(vout.end(), vDecoys.begin(), vDecoys.end());
    WalletValueMap mapNarr;
    EXPECT_TRUE(wallet->FindStealthTransactions(Payment(vout, 60), mapNarr));
    EXPECT_TRUE(wallet->HasKey(vPayments[0].second));

    // Beyond it: every decoy first.
    vout = vDecoys;
    vout.emplace_back(PayToKeyId(vPayments[1].second), COIN_UNITS);
    vout.emplace_back(BuildStealthMarkerScript(vPayments[1].first, {}), 0);
    wallet->nStealthTxSeen = 0;
    EXPECT_TRUE(wallet->FindStealthTransactions(Payment(vout, 61), mapNarr));
    EXPECT_FALSE(wallet->HasKey(vPayments[1].second));
    EXPECT_EQ(wallet->nStealthTxSeen, MAX_STEALTH_MARKERS_PER_TX + 1);

    // One marker may pay any output, before or after it.
    vout = {{BuildStealthMarkerScript(vPayments[2].first, {}), 0},
            {ForeignScript(), COIN_UNITS},
            {PayToKeyId(vPayments[2].second), COIN_UNITS}};
    EXPECT_TRUE(wallet->FindStealthTransactions(Payment(vout, 62), mapNarr));
    EXPECT_TRUE(wallet->HasKey(vPayments[2].second));
}

// Without a file memory holds the only copy of the spend secret: a lock keeps it encrypted there
// (never plain), and the next unlock gives the plain secret back.
TEST_F(StealthWalletTest, FilelessWalletKeepsItsSpendSecretAcrossLocks)
{
    CWallet fileless;
    fileless.SetChainView(&chain);
    CStealthAddress sx;
    std::string strError;
    ASSERT_TRUE(fileless.NewStealthAddress(strError, "mem", sx));
    const std::string strSpend = SecretHex(sx.spend_privkey);
    CStealthAddress sxAdd = sx;
    ASSERT_TRUE(fileless.AddStealthAddress(sxAdd));
    ASSERT_TRUE(fileless.EncryptWithPassphrase("mem pass"));
    const auto Spend = [&]() {
        LOCK(fileless.cs_wallet);
        return SecretHex(fileless.stealthAddresses.find(sx)->spend_privkey);
    };
    for (int round = 0; round < 2; round++) {
        ASSERT_TRUE(fileless.IsLocked());
        EXPECT_NE(Spend(), strSpend);
        EXPECT_FALSE(Spend().empty());
        ASSERT_TRUE(fileless.Unlock("mem pass"));
        EXPECT_EQ(Spend(), strSpend);
        ASSERT_TRUE(fileless.Lock());
    }
}

namespace {

// A second wallet pays the fixture's; values the independent reference recomputes from the
// published ephemeral key.
class StealthSendTest : public StealthWalletTest
{
public:
    void SetUp() override
    {
        StealthWalletTest::SetUp();
        payer = std::make_unique<CWallet>("payer.dat");
        payer->SetChainView(&chain);
        bool fFirstRun = false;
        ASSERT_EQ(payer->LoadWallet(fFirstRun), WALLET_LOAD_OK);
        std::string strError;
        ASSERT_TRUE(payer->SetUpFirstRun(strError)) << strError;
        std::vector<std::pair<CScript, int64_t>> vOut;
        for (int i = 0; i < 3; i++)
            vOut.emplace_back(
                BuildScriptForDestination(CTxDestination(payer->GenerateNewKey().GetKeyId())),
                20 * COIN_UNITS);
        Connect({Payment(vOut, 4242)});
        for (int i = 0; i < 10; i++)
            Connect({});
    }
    void TearDown() override
    {
        payer.reset();
        StealthWalletTest::TearDown();
    }
    void Connect(const std::vector<CTransaction>& vtx)
    {
        const CBlock& block = chain.AddBlock(vtx, static_cast<uint32_t>(T0 - 50000 + nBlocks++));
        for (const CTransaction& tx : block.vtx) {
            payer->SyncTransaction(tx, &block, true);
            wallet->SyncTransaction(tx, &block, true);
        }
    }

    // The marker of a sent transaction: its index, ephemeral key and encrypted narration.
    static bool FindMarker(const CTransaction& tx, size_t& nIndex, Bytes& vchEphem, Bytes& vchNarr)
    {
        for (size_t k = 0; k < tx.vout.size(); k++) {
            const CScript& script = tx.vout[k].scriptPubKey;
            CScript::const_iterator pc = script.begin();
            ScriptOpcode op;
            Bytes data;
            if (!script.ReadNextOp(pc, op) || op != OP_RETURN || !script.ReadNextOp(pc, op, data) ||
                data.size() != 33)
                continue;
            nIndex = k;
            vchEphem = data;
            vchNarr.clear();
            if (script.ReadNextOp(pc, op) && op == OP_RETURN) {
                EXPECT_TRUE(script.ReadNextOp(pc, op, vchNarr));
            }
            EXPECT_EQ(tx.vout[k].nValue, 0);
            return true;
        }
        return false;
    }

    std::unique_ptr<CWallet> payer;
    int nBlocks = 0;
};

}  // namespace

// The payer's wallet pays the receiver's stealth address with and without a narration; the
// receiver finds it unlocked and, while locked, as a placeholder completed at unlock. The
// reference recomputes the one-time key and the narration from the published ephemeral key.
TEST_F(StealthSendTest, PayerPaysReceiverUnlockedAndLocked)
{
    const SecretString strPass = "receiver pass";
    CStealthAddress sx = NewOwned("receiving");
    CStealthAddress sxAdd = sx;
    ASSERT_TRUE(wallet->AddStealthAddress(sxAdd));
    CStealthAddress sxPublic;
    ASSERT_TRUE(sxPublic.SetEncoded(sx.Encoded()));

    struct Case
    {
        std::string strNarration;
        bool fLocked;
    };
    const std::vector<Case> cases = {
        {"", false}, {"lunch", false}, {std::string(47, 'z'), false}, {"while locked", true}};
    for (const Case& c : cases) {
        if (c.fLocked) {
            ASSERT_TRUE(wallet->EncryptWithPassphrase(strPass));
            ASSERT_TRUE(wallet->IsLocked());
        }
        CWalletTx wtx;
        std::string strError;
        ASSERT_TRUE(payer->SendStealthToDestination(sxPublic, 3 * COIN_UNITS, c.strNarration, wtx,
                                                    strError))
            << strError;
        size_t nMarker = 0;
        Bytes vchEphem, vchNarr;
        ASSERT_TRUE(FindMarker(wtx, nMarker, vchEphem, vchNarr));
        EXPECT_EQ(vchNarr.empty(), c.strNarration.empty());

        const std::vector<std::string> lines =
            RunReference("recv", {SecretHex(sx.scan_privkey) + ":" + SecretHex(sx.spend_privkey) +
                                  ":" + EncodeHex(vchEphem)});
        ASSERT_EQ(lines.size(), 1u);
        std::istringstream in(lines[0]);
        std::string strShared, strOneTime, strSecret, strHash;
        in >> strShared >> strOneTime >> strSecret >> strHash;
        const CKeyID keyId = KeyIdOf(DecodeHex(strHash));
        size_t nPay = wtx.vout.size();
        for (size_t k = 0; k < wtx.vout.size(); k++) {
            if (wtx.vout[k].scriptPubKey == PayToKeyId(keyId))
                nPay = k;
        }
        ASSERT_LT(nPay, wtx.vout.size());
        EXPECT_EQ(wtx.vout[nPay].nValue, 3 * COIN_UNITS);
        if (!c.strNarration.empty()) {
            const std::vector<std::string> dec =
                RunReference("dec", {SecretHex(sx.scan_privkey) + ":00:" + EncodeHex(vchEphem) +
                                     ":" + EncodeHex(vchNarr)});
            ASSERT_EQ(dec.size(), 1u);
            EXPECT_EQ(dec[0], EncodeHex(c.strNarration.begin(), c.strNarration.end()));
            // The payer's record names the payment output after the change went in.
            EXPECT_EQ(wtx.mapValue.at("n_" + std::to_string(nPay)), c.strNarration);
        }

        // The receiver sees it in the pool.
        chain.mapPool[wtx.GetHash()] = wtx;
        wallet->SyncTransaction(wtx, nullptr, true);
        CSecretKey key;
        EXPECT_TRUE(wallet->HasKey(keyId));
        if (c.fLocked) {
            EXPECT_FALSE(wallet->LookupKey(keyId, key));
            ASSERT_TRUE(wallet->Unlock(strPass));
        }
        ASSERT_TRUE(wallet->LookupKey(keyId, key));
        EXPECT_EQ(EncodeHex(key.begin(), key.end()), strSecret);
        EXPECT_TRUE(Signs(key, DecodeHex(strOneTime)));
        {
            LOCK(wallet->cs_wallet);
            const CWalletTx* pwtx = wallet->FindWalletTx(wtx.GetHash());
            ASSERT_NE(pwtx, nullptr);
            if (c.strNarration.empty())
                EXPECT_EQ(pwtx->mapValue.count("n_" + std::to_string(nPay)), 0u);
            else
                EXPECT_EQ(pwtx->mapValue.at("n_" + std::to_string(nPay)), c.strNarration);
        }
        Connect({wtx});  // takes cs_main, which comes before cs_wallet
    }
}

// The send's refusals, and a payment to the wallet's own stealth address found by the commit.
TEST_F(StealthSendTest, SendRefusalsAndPaymentToOwnAddress)
{
    CStealthAddress sx = NewOwned("other");
    CStealthAddress sxPublic;
    ASSERT_TRUE(sxPublic.SetEncoded(sx.Encoded()));
    const int64_t nBalance = payer->GetBalance();
    ASSERT_EQ(nBalance, 60 * COIN_UNITS);

    struct Case
    {
        int64_t nValue;
        std::string strNarration;
        std::string strError;
    };
    const std::vector<Case> cases = {
        {0, "", "Invalid amount"},
        {-5, "", "Invalid amount"},
        {nBalance - nPayTxFee, "", "Insufficient funds"},
        {nBalance, "", "Insufficient funds"},
        {COIN_UNITS, std::string(48, 'x'), "Encrypted narration is too long."},
    };
    for (const Case& c : cases) {
        CWalletTx wtx;
        std::string strError;
        EXPECT_FALSE(
            payer->SendStealthToDestination(sxPublic, c.nValue, c.strNarration, wtx, strError));
        EXPECT_EQ(strError, c.strError) << c.nValue;
    }
    EXPECT_EQ(payer->GetBalance(), nBalance);

    CStealthAddress sxOwn;
    std::string strError;
    ASSERT_TRUE(payer->NewStealthAddress(strError, "self", sxOwn));
    CStealthAddress sxOwnAdd = sxOwn;
    ASSERT_TRUE(payer->AddStealthAddress(sxOwnAdd));
    CWalletTx wtx;
    ASSERT_TRUE(payer->SendStealthToDestination(sxOwn, 2 * COIN_UNITS, "to me", wtx, strError))
        << strError;
    const uint32_t nFound = payer->nStealthTxFound;
    EXPECT_EQ(nFound, 1u);
    {
        LOCK(payer->cs_wallet);
        const CWalletTx* pwtx = payer->FindWalletTx(wtx.GetHash());
        ASSERT_NE(pwtx, nullptr);
        // Every output but the marker is the wallet's: the payment's key was found at commit.
        for (const CTxOut& txout : pwtx->vout) {
            if (txout.nValue > 0) {
                EXPECT_EQ(payer->IsMineOutput(txout), OwnershipSpendable);
            }
        }
        EXPECT_EQ(pwtx->mapValue.size() - pwtx->mapValue.count("fromaccount"), 1u);
    }

    // Locked, or unlocked for staking only: nothing is built.
    ASSERT_TRUE(payer->EncryptWithPassphrase("payer pass"));
    CWalletTx wtxLocked;
    EXPECT_FALSE(payer->SendStealthToDestination(sxPublic, COIN_UNITS, "", wtxLocked, strError));
    EXPECT_EQ(strError, "Error: Wallet locked, unable to create transaction  ");
    ASSERT_TRUE(payer->Unlock("payer pass"));
    fStakingOnlyUnlock = true;
    EXPECT_FALSE(payer->SendStealthToDestination(sxPublic, COIN_UNITS, "", wtxLocked, strError));
    fStakingOnlyUnlock = false;
    EXPECT_EQ(strError, "Error: Wallet unlocked for staking only, unable to create transaction.");
    EXPECT_TRUE(wtxLocked.vin.empty());
}

// A passphrase change opens the wallet too: it completes a waiting placeholder once.
TEST_F(StealthWalletTest, PassphraseChangeCompletesPlaceholders)
{
    CStealthAddress sx = NewOwned("recv");
    CStealthAddress sxAdd = sx;
    ASSERT_TRUE(wallet->AddStealthAddress(sxAdd));
    ASSERT_TRUE(wallet->EncryptWithPassphrase("old pass"));
    const RefPayment ref = ReferencePayment(sx, RandomEphemeral(), "");
    const CKeyID keyId = KeyIdOf(ref.hash160);
    ToPool(StealthPayment(ref, COIN_UNITS, 9));
    CSecretKey key;
    ASSERT_TRUE(wallet->HasKey(keyId));
    ASSERT_FALSE(wallet->LookupKey(keyId, key));

    ASSERT_TRUE(wallet->ChangePassphrase("old pass", "new pass"));
    ASSERT_TRUE(wallet->IsLocked());
    Close();
    EXPECT_EQ(RecordTypes()["sxKeyMeta"], 0);
    ASSERT_EQ(Open(), WALLET_LOAD_OK);
    ASSERT_TRUE(wallet->Unlock("new pass"));
    ASSERT_TRUE(wallet->LookupKey(keyId, key));
    EXPECT_EQ(EncodeHex(key.begin(), key.end()), EncodeHex(ref.oneTimeSecret));
}
