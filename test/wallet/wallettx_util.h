// Wallet transactions for the wallet-file tests: small valid transactions told apart by a seed.
#pragma once

#include "primitives/script.h"
#include "primitives/transaction.h"
#include "wallet/wallettx.h"

#include <cstdint>
#include <string>

// One input spending output `seed` of a made-up transaction and nOutputs outputs of 1000, 2000,
// ... units; passes the context-free transaction checks.
inline CWalletTx MakeWalletTx(uint32_t seed, unsigned int nOutputs = 1)
{
    CTransaction tx;
    tx.nVersion = 1;
    tx.nTime = 1500000000 + seed;
    tx.vin.emplace_back(uint256(std::string("ab")), seed, CScript() << OP_1);
    for (unsigned int i = 0; i < nOutputs; i++)
        tx.vout.emplace_back(int64_t(1000) * (i + 1), CScript() << OP_DUP << OP_2);
    tx.nLockTime = 0;
    return CWalletTx(nullptr, tx);
}
