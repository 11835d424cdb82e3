// How far a key store owns a script or destination, and which of its keys a script touches.
// No lock of its own: the key store's operations take cs_KeyStore.
#pragma once

#include "primitives/script.h"
#include "script/keystore.h"
#include "script/standard.h"

#include <vector>

// Levels compare as numbers.
enum KeyOwnership
{
    OwnershipNone = 0,
    // The exact script is in the store's watch-only set.
    OwnershipWatchOnly = 1,
    // The store holds everything it takes to sign.
    OwnershipSpendable = 2,
};

// Spendable: the key of a pubkey or pubkeyhash script, a redeem script that is itself
// spendable, or every key of a multisig script (not merely the m required).
[[nodiscard]] KeyOwnership GetScriptOwnership(const CKeyStore& keystore,
                                              const CScript& scriptPubKey);
// The ownership of the destination's standard script (the empty script when it has none).
[[nodiscard]] KeyOwnership GetDestinationOwnership(const CKeyStore& keystore,
                                                   const CTxDestination& dest);

// How many of the public keys, given as bytes, have their key id in the store.
[[nodiscard]] unsigned int CountHeldKeys(const std::vector<std::vector<unsigned char>>& pubkeys,
                                         const CKeyStore& keystore);

// Appends the held key ids the script pays, following held redeem scripts.
void CollectScriptKeyIds(const CKeyStore& keystore, const CScript& scriptPubKey,
                         std::vector<CKeyID>& vKeys);
