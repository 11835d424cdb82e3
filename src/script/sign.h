// Signing transaction inputs from a key store, and merging two partly signed unlocking scripts of
// one input. No state of its own: the key store's operations take the store's lock, and merging
// reaches the verified-signature cache, which guards itself. Any thread may call.
#pragma once

#include "primitives/script.h"
#include "script/standard.h"
#include "util/uint256.h"

#include <cstdint>

class CKeyID;
class CKeyStore;
class CTransaction;

// The flags of the check that ends signing. Without CHECK_P2SH only a redeem script's hash is
// compared, not the redeem script run.
static constexpr uint32_t SIGNING_VERIFY_FLAGS =
    CHECK_STRICT_ENCODING | CHECK_NULL_DUMMY | CHECK_UPGRADABLE_NOPS;

// Writes input nIn's unlocking script for the output script it spends; true when the finished
// input verifies. On failure the unlocking script keeps the partial result (a multisig input: OP_0
// and the signatures that could be made), for merging with other parties' scripts. nIn must be
// below the number of inputs (asserted).
[[nodiscard]] bool SignTransactionInput(const CKeyStore& keystore, const CScript& fromPubKey,
                                        CTransaction& txTo, unsigned int nIn,
                                        int nHashType = SIGHASH_ALL);
// The same with the output of txFrom that the input's outpoint index names; the outpoint's hash is
// not compared with txFrom. Both indexes must be in range (asserted).
[[nodiscard]] bool SignTransactionInputFromPrevTx(const CKeyStore& keystore,
                                                  const CTransaction& txFrom, CTransaction& txTo,
                                                  unsigned int nIn, int nHashType = SIGHASH_ALL);

// The unlocking script that keeps, per template of the output script, the more complete data of
// the two; multisig signatures are matched to their keys by checking each one. Never fails:
// what does not evaluate or verify is dropped. txTo is not changed.
CScript MergeInputSignatures(const CScript& scriptPubKey, const CTransaction& txTo,
                             unsigned int nIn, const CScript& scriptSig1,
                             const CScript& scriptSig2);

// The steps of signing. The unlocking script of a pay-to-script-hash output is the raw redeem
// script, which the caller signs in a second pass.
[[nodiscard]] bool ProduceScriptSig(const CKeyStore& keystore, const CScript& scriptPubKey,
                                    const uint256& hash, int nHashType, CScript& scriptSigRet,
                                    OutputScriptType& whichTypeRet);
// Pushes the key's signature of the hash followed by the hash type's low byte.
[[nodiscard]] bool SignWithKeyId(const CKeyID& address, const CKeyStore& keystore,
                                 const uint256& hash, int nHashType, CScript& scriptSigRet);
// Pushes up to m signatures in key order, skipping keys the store lacks; true when m were made.
[[nodiscard]] bool SignMultisigKeys(const ScriptSolutions& multisigdata, const CKeyStore& keystore,
                                    const uint256& hash, int nHashType, CScript& scriptSigRet);

// The steps of merging: the two evaluated stacks by the output's type and solutions.
CScript MergeSignatureStacks(const CScript& scriptPubKey, const CTransaction& txTo,
                             unsigned int nIn, OutputScriptType txType,
                             const ScriptSolutions& vSolutions, ScriptStack sigs1,
                             ScriptStack sigs2);
// A script pushing each item in order.
CScript ScriptFromStackItems(const ScriptStack& values);
