/*
 * Pins down the Base58Check texts of addresses and private keys: each is built and parsed back,
 * compared with an independent reference, and refused when damaged, overlong or read under the
 * wrong network. The reference texts come from a committed vector file and from a Python script
 * run during the test, and both paths end in one shared two-way check. The selected chain
 * parameters are global state that decides which prefixes are written and accepted, so the order
 * of network switches matters throughout. That shared check returns with the opposite network
 * selected, and code that reads a prefix afterwards must select its network again.
 */
#include "chain/base58check.h"

#include "chain/chainparams.h"
#include "support/key_test_util.h"
#include "util/strencodings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Each test starts and ends on the main network.
class Base58CheckTest : public keytest::KeyContextTest
{
protected:
    void SetUp() override
    {
        keytest::KeyContextTest::SetUp();
        SelectChainParams(NETWORK_MAIN);
    }
    void TearDown() override
    {
        // A test may end on the other network, since CheckText leaves it selected; without this
        // reset the global choice would reach later tests in the same process.
        SelectChainParams(NETWORK_MAIN);
        keytest::KeyContextTest::TearDown();
    }
};

// Gives the network on which a text must be refused; whatever is not the main network maps back to
// main.
ChainNetwork Other(ChainNetwork net)
{
    return net == NETWORK_MAIN ? NETWORK_TEST : NETWORK_MAIN;
}

uint160 Id(const Bytes& b)
{
    return uint160(b);
}

// Checks one text both ways on its own network, and that the other network refuses it.
void CheckText(ChainNetwork net, const std::string& kind, const Bytes& data,
               const std::string& text)
{
    SCOPED_TRACE(kind + " " + EncodeHex(data) + " " + text);
    SelectChainParams(net);
    // Hash kinds carry the id bytes as data. Any other kind word falls to the else branch and is
    // treated as a private key.
    if (kind == "pubkey" || kind == "script") {
        const CTxDestination dest = kind == "pubkey" ? CTxDestination(CKeyID(Id(data)))
                                                     : CTxDestination(CScriptID(Id(data)));
        const CBase58Address addr(dest);
        EXPECT_EQ(addr.ToString(), text);
        const CBase58Address parsed(text);
        EXPECT_TRUE(parsed.IsValid());
        EXPECT_TRUE(parsed.GetDestination() == dest);
        CKeyID keyId;
        // A script hash must not pass as a key id, although both have the same length.
        EXPECT_EQ(parsed.ExtractKeyID(keyId), kind == "pubkey");
        // The switch comes after every check on the text's own network, as validity is judged
        // against the network selected at that moment.
        SelectChainParams(Other(net));
        EXPECT_FALSE(CBase58Address(text).IsValid());
        EXPECT_TRUE(CBase58Address(text).GetDestination() == CTxDestination(CNoDestination()));
    } else {
        // 33 bytes are the 32 secret bytes plus a trailing marker for a compressed public key; 32
        // bytes mean uncompressed. The marker is not part of the number, so SetSecret gets the
        // first 32 bytes only.
        const bool fCompressed = data.size() == 33;
        CSecretKey key;
        // A failed ASSERT leaves only this function, not the calling test, which goes on with its
        // next case.
        ASSERT_TRUE(key.SetSecret(data.begin(), data.begin() + 32, fCompressed));
        EXPECT_EQ(CBase58Secret(key).ToString(), text);
        CBase58Secret parsed;
        ASSERT_TRUE(parsed.ParseText(text));
        const CSecretKey back = parsed.ToKey();
        EXPECT_TRUE(back.IsValid());
        EXPECT_EQ(back.IsCompressed(), fCompressed);
        EXPECT_TRUE(std::equal(back.begin(), back.end(), key.begin()));
        SelectChainParams(Other(net));
        EXPECT_FALSE(CBase58Secret().ParseText(text));
    }
}

}  // namespace

// Vectors of the independent reference committed in test/data, on both networks.
TEST_F(Base58CheckTest, CommittedVectorsOfBothNetworks)
{
    std::ifstream file(PELMORA_TEST_DATA_DIR "/base58check_vectors.txt");
    ASSERT_TRUE(file);
    int nLines = 0;
    for (std::string line; std::getline(file, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        // The five words are network, kind, prefix in hex, data in hex and the expected text.
        const std::vector<std::string> w = keytest::SplitWords(line);
        ASSERT_EQ(w.size(), 5u) << line;
        const ChainNetwork net = w[0] == "main" ? NETWORK_MAIN : NETWORK_TEST;
        // Needed on each line: the prefix check below reads the selected network, and CheckText
        // left the opposite one selected for the line before.
        SelectChainParams(net);
        const Base58Type type = w[1] == "pubkey"   ? PUBKEY_ADDRESS
                                : w[1] == "script" ? SCRIPT_ADDRESS
                                                   : SECRET_KEY;
        EXPECT_EQ(EncodeHex(GetCurrentParams().Base58Prefix(type)), w[2]) << line;
        CheckText(net, w[1], DecodeHex(w[3]), w[4]);
        ++nLines;
    }
    // Without the count, an empty or shortened vector file would pass unnoticed.
    EXPECT_EQ(nLines, 32);
}

// Fresh keys and ids, checked against the reference run now.
TEST_F(Base58CheckTest, FreshTextsEqualTheIndependentReference)
{
    // One text to check; arg is what the reference script gets for it, the prefix and the data in
    // hex joined by a colon.
    struct Case
    {
        ChainNetwork net;
        std::string kind;
        Bytes data;
        std::string arg;
    };
    std::vector<Case> cases;
    for (ChainNetwork net : {NETWORK_MAIN, NETWORK_TEST}) {
        SelectChainParams(net);
        for (int i = 0; i < 6; ++i) {
            CSecretKey key;
            // Even rounds make compressed keys and odd ones uncompressed, three of each per
            // network. With three kinds per key that gives 18 cases a network, 36 in all.
            key.GenerateNew(i % 2 == 0);
            Bytes secret(key.begin(), key.end());
            if (key.IsCompressed())
                secret.push_back(1);
            const CKeyID keyId = key.GetPubKey().GetKeyId();
            // The script hash is taken from the script paying to this same key, so each round
            // yields all three kinds from one key.
            const CScriptID scriptId(BuildScriptForDestination(keyId));
            const Bytes idBytes(keyId.begin(), keyId.end());
            const Bytes scriptBytes(scriptId.begin(), scriptId.end());
            // Reads the selected network when called, so it must be used before the outer loop
            // moves on to the next one.
            const auto prefix = [](Base58Type t) {
                return EncodeHex(GetCurrentParams().Base58Prefix(t));
            };
            cases.push_back(
                {net, "pubkey", idBytes, prefix(PUBKEY_ADDRESS) + ":" + EncodeHex(idBytes)});
            cases.push_back({net, "script", scriptBytes,
                             prefix(SCRIPT_ADDRESS) + ":" + EncodeHex(scriptBytes)});
            cases.push_back({net, "secret", secret, prefix(SECRET_KEY) + ":" + EncodeHex(secret)});
        }
    }
    // One run of the script serves all cases. The arguments hold only hex digits and colons and
    // need no quoting.
    std::string command = "/usr/bin/python3 " PELMORA_TEST_DATA_DIR "/base58check_ref.py";
    for (const Case& c : cases)
        command += " " + c.arg;
    bool ok = false;
    std::istringstream out(keytest::RunCommand(command, ok));
    ASSERT_TRUE(ok) << command;
    // The script's output is matched by position, one line for each argument in the order given;
    // too few lines fail the getline.
    for (const Case& c : cases) {
        std::string text;
        ASSERT_TRUE(std::getline(out, text));
        CheckText(c.net, c.kind, c.data, text);
    }
}

TEST_F(Base58CheckTest, ParsingFailuresAndValidity)
{
    const CKeyID id(uint160(0x1234));
    const std::string text = CBase58Address(CTxDestination(id)).ToString();

    // A changed last character breaks the checksum: the payload is emptied.
    std::string broken = text;
    // Both 'z' and 'y' are Base58 characters, so the text still decodes and it is the checksum
    // that fails, not the alphabet.
    broken.back() = broken.back() == 'z' ? 'y' : 'z';
    CBase58Address addr{text};
    ASSERT_TRUE(addr.IsValid());
    // Parsing into an object that already held a valid address shows that a failure clears it
    // rather than keeping the old value.
    EXPECT_FALSE(addr.ParseText(broken));
    EXPECT_FALSE(addr.IsValid());
    EXPECT_TRUE(addr == CBase58Address());

    // The vectors start filled, so finding them empty proves that the failed decode cleared them.
    // Both vector types and both text argument types are tried.
    CleansingByteVector decoded = {1, 2};
    EXPECT_FALSE(DecodeBase58WithChecksum(broken, decoded, MAX_ADDRESS_BYTES));
    EXPECT_TRUE(decoded.empty());
    Bytes plain = {1, 2};
    EXPECT_FALSE(DecodeBase58WithChecksum(broken.c_str(), plain, MAX_ADDRESS_BYTES));
    EXPECT_TRUE(plain.empty());
    ASSERT_TRUE(DecodeBase58WithChecksum(text, plain, MAX_ADDRESS_BYTES));
    // One version byte and 20 id bytes; the four checksum bytes are already removed.
    EXPECT_EQ(plain.size(), 21u);
    EXPECT_EQ(plain[0], 73);

    // Exactly 4 bytes: the checksum of nothing, too short for one version byte.
    const std::string checksumOnly = EncodeBase58WithChecksum(Bytes());
    // A limit of 0 is enough here because the limit counts the bytes left after the checksum is
    // taken off.
    ASSERT_TRUE(DecodeBase58WithChecksum(checksumOnly, decoded, 0));
    EXPECT_TRUE(decoded.empty());
    EXPECT_FALSE(CBase58Address().ParseText(checksumOnly));

    // 20 bytes under the secret-key prefix are no address.
    CBase58Payload payload;
    // The length is right for an address, so only the prefix can make it invalid.
    payload.SetData(GetCurrentParams().Base58Prefix(SECRET_KEY), id.begin(), id.size());
    const CBase58Address underSecretPrefix(payload.ToString());
    EXPECT_FALSE(underSecretPrefix.IsValid());
    EXPECT_TRUE(underSecretPrefix.GetDestination() == CTxDestination(CNoDestination()));

    // A stealth address has no address form: the old payload stays.
    CBase58Address kept{CTxDestination(id)};
    // Unlike a failed ParseText, which empties the object, a refused destination changes nothing.
    EXPECT_FALSE(kept.SetDestination(CStealthAddress()));
    EXPECT_FALSE(kept.SetDestination(CNoDestination()));
    EXPECT_EQ(kept.ToString(), text);

    // Text after an embedded NUL is not ignored: the whole string must be the address.
    const std::string withNul = text + std::string("\0junk", 5);
    // Read as a C string, withNul would stop at the NUL and equal the valid text, so this fails if
    // the parser ever loses the string's length.
    CBase58Address trailing{text};
    EXPECT_FALSE(trailing.ParseText(withNul));
    EXPECT_FALSE(trailing.IsValid());
    CSecretKey key;
    key.GenerateNew(true);
    const CBase58Secret secret(key);
    EXPECT_TRUE(CBase58Secret().ParseText(secret.ToString()));
    EXPECT_FALSE(CBase58Secret().ParseText(secret.ToString() + std::string("\0x", 2)));

    // Made on the test network, refused on the main one.
    SelectChainParams(NETWORK_TEST);
    const std::string testText = CBase58Address(CTxDestination(id)).ToString();
    SelectChainParams(NETWORK_MAIN);
    EXPECT_FALSE(CBase58Address(testText).IsValid());
}

TEST_F(Base58CheckTest, SecretPayloadForms)
{
    CSecretKey key;
    key.GenerateNew(true);
    // Any nonzero extra appends the single byte last; with extra at 0, last is ignored and the
    // data is the bare 32 bytes.
    const auto textOf = [&](unsigned char last, size_t extra) {
        CBase58Payload p;
        Bytes data(key.begin(), key.end());
        if (extra)
            data.push_back(last);
        p.SetData(GetCurrentParams().Base58Prefix(SECRET_KEY), data.data(), data.size());
        return p.ToString();
    };
    CBase58Secret secret;
    EXPECT_FALSE(secret.ParseText(textOf(2, 1)));  // 33 bytes ending in 2
    ASSERT_TRUE(secret.ParseText(textOf(1, 1)));
    EXPECT_TRUE(secret.ToKey().IsCompressed());
    // The key was generated compressed, yet its 32-byte form reads back as uncompressed: the flag
    // comes from the text alone.
    ASSERT_TRUE(secret.ParseText(textOf(0, 0)));
    EXPECT_FALSE(secret.ToKey().IsCompressed());

    // Payloads order by prefix first, then data.
    CBase58Payload a, b;
    const unsigned char one = 1, two = 2;
    // Prefix 5 against 73 decides although the data, 2 against 1, would order them the other way.
    // Once the prefixes are equal, the data decides.
    a.SetData({5}, &two, 1);
    b.SetData({73}, &one, 1);
    EXPECT_EQ(a.CompareTo(b), -1);
    EXPECT_EQ(b.CompareTo(a), 1);
    b.SetData({5}, &one, 1);
    EXPECT_EQ(a.CompareTo(b), 1);
    b.SetData({5}, &two, 1);
    EXPECT_EQ(a.CompareTo(b), 0);
    b.SetData({5, 0}, &two, 1);  // a proper prefix sorts first
    EXPECT_EQ(a.CompareTo(b), -1);
}

namespace {

// The general case says no; the specialization below is chosen only when "a < b" compiles for two
// const values of the type.
template <typename T, typename = void>
struct IsOrdered : std::false_type
{
};
template <typename T>
struct IsOrdered<T, std::void_t<decltype(std::declval<const T&>() < std::declval<const T&>())>>
    : std::true_type
{
};
// The same detection for CompareTo with a payload argument. A member that exists but is not
// accessible from here counts as absent.
template <typename T, typename = void>
struct HasCompareTo : std::false_type
{
};
template <typename T>
struct HasCompareTo<T, std::void_t<decltype(std::declval<const T&>().CompareTo(
                           std::declval<const CBase58Payload&>()))>> : std::true_type
{
};

}  // namespace

// Secrets are equal or not, in constant time, and never ordered; addresses keep their order.
static_assert(!IsOrdered<CBase58Secret>::value && !HasCompareTo<CBase58Secret>::value);
// Also shows that IsOrdered can answer yes, so the negative result for secrets means something.
static_assert(IsOrdered<CBase58Address>::value);

TEST_F(Base58CheckTest, SecretsCompareWholeAndOutOfRangeOnesGiveZeroedInvalidKeys)
{
    CSecretKey key;
    key.GenerateNew(true);
    const Bytes prefix = GetCurrentParams().Base58Prefix(SECRET_KEY);
    // Uses EXPECT because ASSERT returns without a value and cannot stand in a lambda that returns
    // one.
    const auto secretOf = [&](const Bytes& vchPrefix, const Bytes& data) {
        CBase58Payload p;
        p.SetData(vchPrefix, data.data(), data.size());
        CBase58Secret secret;
        EXPECT_TRUE(secret.ParseText(p.ToString()));
        return secret;
    };
    Bytes data(key.begin(), key.end());
    data.push_back(1);
    Bytes lastByteOff = data;
    // Index 31 is the last byte of the number; the marker at index 32 stays 1, so the changed
    // payload still parses. Flipping one bit at each end shows that the comparison covers both.
    lastByteOff[31] ^= 1;
    Bytes firstByteOff = data;
    firstByteOff[0] ^= 0x80;
    const CBase58Secret base = secretOf(prefix, data);
    struct
    {
        const char* pszName;
        CBase58Secret other;
        bool fEqual;
    } const cases[] = {
        {"same", secretOf(prefix, data), true},
        {"own key", CBase58Secret(key), true},
        {"last secret byte", secretOf(prefix, lastByteOff), false},
        {"first secret byte", secretOf(prefix, firstByteOff), false},
        {"uncompressed", secretOf(prefix, Bytes(key.begin(), key.end())), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base == c.other, c.fEqual) << c.pszName;
        EXPECT_EQ(base != c.other, !c.fEqual) << c.pszName;
    }
    SelectChainParams(Other(NETWORK_MAIN));
    // The same key under the other network's prefix: equality takes in the prefix, not just the
    // secret bytes.
    const CBase58Secret otherNetwork(key);
    SelectChainParams(NETWORK_MAIN);
    EXPECT_FALSE(base == otherNetwork);

    // Zero, the group order and all ones are no secrets: the key is invalid and its bytes zero,
    // even right after a valid key of the same text form was read.
    const Bytes order =
        DecodeHex("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141");  // SEC 2
    for (const Bytes& bytes : {Bytes(32, 0), order, Bytes(32, 0xff)}) {
        EXPECT_TRUE(base.ToKey().IsValid());
        const CBase58Secret outOfRange = secretOf(prefix, bytes);
        // ParseText and IsValid judge only prefix and length; the range is checked in ToKey, so a
        // caller must also test the key it gets.
        ASSERT_TRUE(outOfRange.IsValid());  // the form is right; the number is not
        const CSecretKey fromText = outOfRange.ToKey();
        EXPECT_FALSE(fromText.IsValid());
        EXPECT_EQ(Bytes(fromText.begin(), fromText.end()), Bytes(32, 0));
    }
}

// An address and a private key text are refused, unparsed, when they hold more bytes than the
// longest form of their kind, even with a good checksum; a text of megabytes likewise, at once.
TEST_F(Base58CheckTest, TextsLongerThanTheirLongestFormAreRefused)
{
    // The checksum is computed over the full data, so a refusal of these texts is due to their
    // length.
    const auto textOf = [](Base58Type kind, size_t nDataBytes) {
        CBase58Payload p;
        const Bytes data(nDataBytes, 0x5a);
        p.SetData(GetCurrentParams().Base58Prefix(kind), data.data(), data.size());
        return p.ToString();
    };
    const std::string huge(2 * 1024 * 1024, 'z');

    CBase58Address address;
    ASSERT_TRUE(address.ParseText(textOf(PUBKEY_ADDRESS, 20)));
    EXPECT_TRUE(address.IsValid());
    // 21 data bytes with the version byte make 22, one more than the longest address.
    EXPECT_FALSE(address.ParseText(textOf(PUBKEY_ADDRESS, 21)));
    EXPECT_TRUE(address == CBase58Address());
    // A good parse first, so that the invalid state after the huge text is a result of that
    // refusal.
    ASSERT_TRUE(address.ParseText(textOf(SCRIPT_ADDRESS, 20)));
    EXPECT_FALSE(address.ParseText(huge));
    EXPECT_FALSE(address.IsValid());

    CBase58Secret secret;
    Bytes compressed(32, 0x5a);
    compressed.push_back(1);
    CBase58Payload p;
    p.SetData(GetCurrentParams().Base58Prefix(SECRET_KEY), compressed.data(), compressed.size());
    EXPECT_TRUE(secret.ParseText(p.ToString()));
    // Now 34 data bytes. The last one is still 1, so a parser looking only at the ending would
    // accept it.
    compressed.push_back(1);
    p.SetData(GetCurrentParams().Base58Prefix(SECRET_KEY), compressed.data(), compressed.size());
    EXPECT_FALSE(secret.ParseText(p.ToString()));
    EXPECT_FALSE(secret.ParseText(huge));
    EXPECT_FALSE(secret.IsValid());

    CleansingByteVector vch;
    // The limit includes the prefix: 1 prefix byte and 40 data bytes are 41, which a limit of 41
    // admits and 40 refuses.
    EXPECT_TRUE(DecodeBase58WithChecksum(textOf(SECRET_KEY, 40), vch, 41));
    EXPECT_FALSE(DecodeBase58WithChecksum(textOf(SECRET_KEY, 40), vch, 40));
    EXPECT_TRUE(vch.empty());
}
