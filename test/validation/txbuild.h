// Hand-made transactions for the validation tests: fixed keys, their scripts, spends signed
// from a key store, and a way to read what the log received.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "key/key.h"
#include "primitives/transaction.h"
#include "script/keystore.h"
#include "script/sign.h"
#include "script/standard.h"
#include "testonly/testresets.h"
#include "util/logging.h"
#include "util/strencodings.h"

namespace txbuild {

inline CScript S(const std::string& hex)
{
    const std::vector<unsigned char> b = DecodeHex(hex);
    return CScript(b.data(), b.data() + b.size());
}

inline std::vector<unsigned char> Bytes(size_t n, unsigned char c)
{
    return std::vector<unsigned char>(n, c);
}

// n bytes of c as a script.
inline CScript Filled(size_t n, unsigned char c)
{
    CScript script;
    script.assign(n, c);
    return script;
}

// The key with secret 0x00..00nn (compressed public key).
inline CSecretKey Key(unsigned char n)
{
    std::vector<unsigned char> secret(32, 0);
    secret[31] = n;
    CSecretKey key;
    EXPECT_TRUE(key.SetSecret(secret.begin(), secret.end(), true));
    return key;
}

inline CScript PayToKeyHash(const CSecretKey& key)
{
    return BuildScriptForDestination(key.GetPubKey().GetKeyId());
}

inline CScript PayToKey(const CSecretKey& key)
{
    return CScript() << key.GetPubKey() << OP_CHECKSIG;
}

// A key store holding keys 1 to 8.
inline CBasicKeyStore& Keys()
{
    static CBasicKeyStore* store = [] {
        CBasicKeyStore* s = new CBasicKeyStore;
        for (unsigned char n = 1; n <= 8; n++) {
            const bool fAdded = s->AddKey(Key(n));
            EXPECT_TRUE(fAdded);
        }
        return s;
    }();
    return *store;
}

// A transaction spending the given outpoints (unsigned) to the outputs, at nTime.
inline CTransaction Spend(const std::vector<COutPoint>& prevouts,
                          const std::vector<CTxOut>& outputs, uint32_t nTime = 1500000000)
{
    CTransaction tx;
    tx.nTime = nTime;
    for (const COutPoint& prevout : prevouts)
        tx.vin.emplace_back(prevout);
    tx.vout = outputs;
    return tx;
}

// Signs every input of tx from the outputs of the previous transactions with the test keys.
inline void SignAll(CTransaction& tx, const std::vector<const CTransaction*>& vPrev)
{
    for (unsigned int i = 0; i < tx.vin.size(); i++) {
        for (const CTransaction* prev : vPrev) {
            if (prev->GetHash() == tx.vin[i].prevout.hash) {
                const bool fSigned = SignTransactionInputFromPrevTx(Keys(), *prev, tx, i);
                EXPECT_TRUE(fSigned) << "input " << i;
            }
        }
    }
}

// The text the debug log received while running f.
template <typename F>
std::string LoggedBy(F f)
{
    ResetDebugLogForTests();
    fLogToConsole = true;
    ::testing::internal::CaptureStdout();
    f();
    std::string out = ::testing::internal::GetCapturedStdout();
    fLogToConsole = false;
    return out;
}

}  // namespace txbuild
