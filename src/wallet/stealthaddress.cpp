// What the stealth address code shares: the IV seed of an encrypted spend secret and the curve
// secret of a secret vector.
#include "wallet/stealthaddress.h"

#include "crypto/hash.h"

#include <cstring>

uint256 StealthSecretIv(const CStealthAddress& sx)
{
    return DoubleSha256(sx.spend_pubkey.data(), sx.spend_pubkey.data() + sx.spend_pubkey.size());
}

bool ToEcSecret(const SecureByteVector& vch, CEcSecret& secretOut)
{
    if (vch.size() < CEcSecret::SIZE)
        return false;
    std::memcpy(secretOut.begin(), vch.data(), CEcSecret::SIZE);
    return true;
}
