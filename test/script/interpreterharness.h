// Runs one script through both interpreters and keeps what each left: the checker-driven one with
// a checker that records its calls, the transaction-bound one with a plain transaction. Scripts
// are written in a small assembly: opcode names without "OP_", decimal numbers (pushed as
// numbers) and 0x... for raw bytes.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "primitives/script.h"
#include "primitives/transaction.h"
#include "script/interpreter.h"
#include "script/sigcheck.h"
#include "util/strencodings.h"

namespace interptest {

using valtype = std::vector<unsigned char>;

inline CScript Asm(const std::string& text)
{
    static const std::map<std::string, int> names = [] {
        std::map<std::string, int> m;
        for (int op = 0; op <= 0xff; op++) {
            const std::string name = GetOpcodeName(op);
            if (name.rfind("OP_", 0) == 0 && name != "OP_UNKNOWN") {
                m[name.substr(3)] = op;
            }
        }
        return m;
    }();
    CScript script;
    std::istringstream in(text);
    std::string token;
    while (in >> token) {
        if (token.rfind("0x", 0) == 0) {
            const valtype raw = DecodeHex(token.substr(2));
            script.insert(script.end(), raw.begin(), raw.end());
        } else if (names.count(token)) {
            script.PushOpcode(names.at(token));
        } else {
            size_t used = 0;
            const long long n = std::stoll(token, &used);
            if (used != token.size()) {
                throw std::runtime_error("bad token " + token);
            }
            script.PushInt64(n);
        }
    }
    return script;
}

inline std::string Hex(const valtype& v)
{
    return EncodeHex(v.begin(), v.end());
}

inline std::vector<std::string> HexStack(const ScriptStack& stack)
{
    std::vector<std::string> out;
    for (const valtype& item : stack) {
        out.push_back(Hex(item));
    }
    return out;
}

// A checker that accepts a signature whose bytes before the hash type equal the key's bytes,
// and records every call.
class RecordingChecker : public BaseSignatureChecker
{
public:
    struct Call
    {
        valtype sig;
        valtype key;
        CScript scriptCode;
    };

    bool CheckSignature(const valtype& vchSig, const valtype& vchPubKey,
                        const CScript& scriptCode) const override
    {
        calls.push_back({vchSig, vchPubKey, scriptCode});
        return vchSig.size() > 1 && valtype(vchSig.begin(), vchSig.end() - 1) == vchPubKey;
    }

    mutable std::vector<Call> calls;
};

struct Outcome
{
    bool fInterpret = false;
    ScriptErrorCode err = SCRIPT_ERR_OK;
    ScriptStack stackInterpret;
    bool fExecute = false;
    ScriptStack stackExecute;
};

// A transaction with one input and one output, for scripts that check no signature.
inline const CTransaction& PlainTx()
{
    static const CTransaction tx = [] {
        CTransaction t;
        t.nTime = 1700000000;
        t.vin.emplace_back(uint256(), 0);
        t.vout.emplace_back(1000, CScript());
        return t;
    }();
    return tx;
}

inline Outcome RunBoth(const CScript& script, uint32_t flags, const ScriptStack& initial = {},
                       const BaseSignatureChecker* checker = nullptr,
                       const CTransaction* tx = nullptr)
{
    RecordingChecker recording;
    Outcome out;
    out.stackInterpret = initial;
    out.err = static_cast<ScriptErrorCode>(99);
    out.fInterpret = InterpretScript(out.stackInterpret, script, flags,
                                     checker ? *checker : recording, &out.err);
    out.stackExecute = initial;
    out.fExecute = ExecuteScript(out.stackExecute, script, tx ? *tx : PlainTx(), 0, flags, 0);
    return out;
}

}  // namespace interptest
