// The two script interpreters: the checker-driven InterpretScript (failure codes, signature checks
// delegated to a checker) and the transaction-bound ExecuteScript (signature cache, true or false).
// No shared mutable state: any number of threads may run scripts at once.
#pragma once

#include <cstdint>

#include "primitives/script.h"

class BaseSignatureChecker;
class CTransaction;

// Limits shared by both interpreters.
inline constexpr size_t MAX_SCRIPT_SIZE = 10000;
inline constexpr size_t MAX_SCRIPT_ELEMENT_SIZE = 520;
inline constexpr int MAX_OPS_PER_SCRIPT = 201;
inline constexpr size_t MAX_STACK_SIZE = 1000;
inline constexpr int MAX_PUBKEYS_PER_MULTISIG = 20;

// Runs the script on the stack (modified in place, also on failure). True when every op ran and
// every conditional was closed; the stack's contents are the caller's to judge. When serror is
// given it receives the failure code, or SCRIPT_ERR_OK. Bit 0x01 means nothing here.
[[nodiscard]] bool InterpretScript(ScriptStack& stack, const CScript& script, uint32_t flags,
                                   const BaseSignatureChecker& checker,
                                   ScriptErrorCode* serror = nullptr);

// The same language bound to input nIn of txTo, with these deliberate differences: signatures go
// through CheckSignatureForTx and its cache (bit 0x01 keeps verified signatures out of it); the
// low-S canonical tests run at every signature check and, without CHECK_STRICT_ENCODING, a failed
// one only makes the check false; data pushes are not held to their shortest form; only true or
// false comes out. A hash type of 0 lets each signature's last byte choose.
[[nodiscard]] bool ExecuteScript(ScriptStack& stack, const CScript& script,
                                 const CTransaction& txTo, uint32_t nIn, uint32_t flags,
                                 int32_t nHashType);
