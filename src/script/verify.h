// Verification of a transaction input: its unlocking script, then the locking script it spends,
// then (pay-to-script-hash) the redeem script. Reentrant, no lock of its own; the signature cache
// reached through ExecuteScript guards itself.
#pragma once

#include <cstdint>

#include "primitives/script.h"

class BaseSignatureChecker;
class CTransaction;

// With a checker and failure codes, as the wallet's signing checks what it made. The redeem
// script of a pay-to-script-hash spend runs only under CHECK_P2SH; CHECK_PUSH_ONLY_UNLOCKING
// refuses an unlocking script with other ops before anything runs.
[[nodiscard]] bool VerifyScriptWithChecker(const CScript& scriptSig, const CScript& scriptPubKey,
                                           uint32_t flags, const BaseSignatureChecker& checker,
                                           ScriptErrorCode* serror = nullptr);

// Bound to input nIn of txTo, as the chain code checks inputs. A pay-to-script-hash spend is
// always evaluated, whatever the flags (bit 0x01 only keeps signatures out of the cache), and
// its unlocking script must hold only pushes.
[[nodiscard]] bool VerifyScriptForTx(const CScript& scriptSig, const CScript& scriptPubKey,
                                     const CTransaction& txTo, uint32_t nIn, uint32_t flags,
                                     int32_t nHashType);

// Input nIn of txTo against the output of txFrom it names: false when the input points at
// another transaction or past its outputs. nIn must be below txTo's input count (asserted).
[[nodiscard]] bool VerifyInputAgainstPrevTx(const CTransaction& txFrom, const CTransaction& txTo,
                                            uint32_t nIn, uint32_t flags, int32_t nHashType);
