// Base58, Base58Check and the address and private-key texts read from arbitrary text. Base58 is a
// one-to-one map between texts without surrounding blanks and byte strings, so whatever decodes
// encodes back to the trimmed text; the same holds through the checksum and the payload types.
#include <cstdint>
#include <string>
#include <vector>

#include "chain/base58check.h"
#include "chain/chainparams.h"
#include "fuzz_check.h"
#include "key/ecc.h"
#include "key/key.h"
#include "util/base58.h"
#include "util/strencodings.h"

namespace {

std::string Trimmed(const std::string& str)
{
    size_t b = 0;
    size_t e = str.size();
    while (b < e && IsAsciiSpace(str[b]))
        b++;
    while (e > b && IsAsciiSpace(str[e - 1]))
        e--;
    return str.substr(b, e - b);
}

}  // namespace

// A secret text is checked against the group order through the signing context.
FUZZ_SETUP(StartKeySigningContext())

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    SelectChainParams((data[0] & 1) ? NETWORK_TEST : NETWORK_MAIN);
    const std::string str(reinterpret_cast<const char*>(data + 1), size - 1);
    const bool fHasNul = str.find('\0') != std::string::npos;
    const std::string strTrimmed = Trimmed(str);

    // Arbitrary bytes through the encoders.
    {
        const std::vector<unsigned char> vch(data + 1, data + size);
        std::vector<unsigned char> back;
        FUZZ_CHECK(DecodeBase58(EncodeBase58(vch), back, vch.size()) && back == vch);
        FUZZ_CHECK(EncodeBase58(vch).size() <= MaxBase58Length(vch.size()));
        FUZZ_CHECK(vch.empty() || !DecodeBase58(EncodeBase58(vch), back, vch.size() - 1));
        FUZZ_CHECK(DecodeBase58WithChecksum(EncodeBase58WithChecksum(vch), back, vch.size()) &&
                   back == vch);
    }

    std::vector<unsigned char> vch;
    // No text decodes to more bytes than it has characters.
    const bool fDecoded = DecodeBase58(str, vch, str.size());
    if (fHasNul)
        FUZZ_CHECK(!fDecoded);
    if (fDecoded)
        FUZZ_CHECK(EncodeBase58(vch) == strTrimmed);

    std::vector<unsigned char> vchChecked;
    const bool fChecked = DecodeBase58WithChecksum(str, vchChecked, str.size());
    if (fChecked) {
        FUZZ_CHECK(fDecoded && vch.size() == vchChecked.size() + 4);
        FUZZ_CHECK(EncodeBase58WithChecksum(vchChecked) == strTrimmed);
    } else {
        FUZZ_CHECK(vchChecked.empty());
    }
    if (fHasNul)
        return 0;

    CBase58Address address;
    if (address.ParseText(str)) {
        FUZZ_CHECK(fChecked);
        FUZZ_CHECK(address.ToString() == strTrimmed);
        const CTxDestination dest = address.GetDestination();
        FUZZ_CHECK(address.IsValid() == (dest.which() != 0));
        if (address.IsValid()) {
            const CBase58Address rebuilt(dest);
            FUZZ_CHECK(rebuilt == address && rebuilt.ToString() == strTrimmed);
            CKeyID keyID;
            FUZZ_CHECK(address.ExtractKeyID(keyID) == (dest.which() == 1));
        }
    } else {
        FUZZ_CHECK((!fChecked || vchChecked.empty() || vchChecked.size() > MAX_ADDRESS_BYTES) &&
                   !address.IsValid());
    }

    CBase58Secret secret;
    if (secret.ParseText(str)) {
        FUZZ_CHECK(fChecked && secret.IsValid() && vchChecked.size() <= MAX_SECRET_BYTES);
        FUZZ_CHECK(secret.ToString() == strTrimmed);
        const CSecretKey key = secret.ToKey();
        if (key.IsValid()) {
            const CBase58Secret rebuilt(key);
            FUZZ_CHECK(rebuilt == secret && rebuilt.ToString() == strTrimmed);
        }
    }
    return 0;
}
