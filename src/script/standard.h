// The standard shapes of locking scripts: the template matcher, standardness, destinations and
// their extraction, and the builders of standard and multisig scripts. The template table is built
// once under one-time initialisation; everything here is reentrant and takes no lock.
#pragma once

#include "key/pubkey.h"
#include "key/stealth.h"
#include "primitives/script.h"
#include "script/destination.h"
#include "util/uint256.h"

#include <vector>

#include <boost/variant.hpp>

// RIPEMD-160 of SHA-256 of a redeem script's bytes.
class CScriptID : public uint160
{
public:
    CScriptID() = default;
    explicit CScriptID(const CScript& in);
    explicit CScriptID(const uint160& in) : uint160(in) {}
};

// The destination of a script that pays no address.
class CNoDestination
{
public:
    friend bool operator==(const CNoDestination&, const CNoDestination&) { return true; }
    friend bool operator<(const CNoDestination&, const CNoDestination&) { return false; }
};

// Opcode values that appear only inside the templates and stand for a class of script ops.
static constexpr ScriptOpcode TemplateSmallData = static_cast<ScriptOpcode>(0xf9);
static constexpr ScriptOpcode TemplateSmallInteger = static_cast<ScriptOpcode>(0xfa);
static constexpr ScriptOpcode TemplatePubKeys = static_cast<ScriptOpcode>(0xfb);
static constexpr ScriptOpcode TemplatePubKeyHash = static_cast<ScriptOpcode>(0xfd);
static constexpr ScriptOpcode TemplatePubKey = static_cast<ScriptOpcode>(0xfe);

// The largest data push that a standard null-data output carries.
static constexpr unsigned int MAX_NULL_DATA_PUSH = 40;
// The most keys, and required signatures, that a multisig script can encode.
static constexpr int MAX_MULTISIG_KEYS = 16;

typedef std::vector<std::vector<unsigned char>> ScriptSolutions;

// Classifies the script and takes out its data: the key, the key or script hash, or for multisig
// m, every key and n as one-byte items. A multisig script whose counts do not fit reports type
// multisig with its solutions but false. No match: nonstandard, no solutions, false.
[[nodiscard]] bool MatchScriptTemplate(const CScript& scriptPubKey, OutputScriptType& typeRet,
                                       ScriptSolutions& vSolutionsRet);

// A matching script; multisig only with 1..3 keys and 1..n required.
[[nodiscard]] bool IsStandardOutputScript(const CScript& scriptPubKey, OutputScriptType& whichType);

// The address of a matched pubkey, pubkeyhash or scripthash script from its solutions; false
// (addressRet untouched) for the other types.
[[nodiscard]] bool ExtractSolutionDestination(OutputScriptType type,
                                              const ScriptSolutions& vSolutions,
                                              CTxDestination& addressRet);

// The one address a pubkey, pubkeyhash or scripthash script pays; false (addressRet untouched)
// for every other script.
[[nodiscard]] bool ExtractScriptDestination(const CScript& scriptPubKey,
                                            CTxDestination& addressRet);

// Every address the script pays, with the number of signatures needed: a multisig script's key
// ids in script order, or the single address. False for null data and for what does not match.
[[nodiscard]] bool ExtractScriptDestinations(const CScript& scriptPubKey, OutputScriptType& typeRet,
                                             std::vector<CTxDestination>& addressRet,
                                             int& nRequiredRet);

// Appends the key as one push whose length its first byte gives: 33 or 65 bytes, or a zero length
// byte alone for a key that is not valid. Each returns the script so calls chain, also on a
// temporary script.
CScript& PushPubKey(CScript& script, const CPubKey& key);
inline CScript& operator<<(CScript& script, const CPubKey& key)
{
    return PushPubKey(script, key);
}
inline CScript& operator<<(CScript&& script, const CPubKey& key)
{
    return PushPubKey(script, key);
}

// Replaces the content: pay to key hash, pay to script hash, or empty for no destination and
// for a stealth address.
void SetPayToDestination(CScript& script, const CTxDestination& dest);

// Replaces the content with nRequired, the keys, their count, OP_CHECKMULTISIG. False, script
// unchanged, when a count is negative or above 16, which the small-number opcodes cannot hold.
[[nodiscard]] bool SetMultisigScript(CScript& script, int nRequired,
                                     const std::vector<CPubKey>& keys);

// The standard script of a destination: pay to key hash, pay to script hash, or the empty script
// for no destination and for a stealth address.
CScript BuildScriptForDestination(const CTxDestination& dest);

// nRequired OP_CHECKMULTISIG script of the keys. Throws std::invalid_argument when a count is
// negative or above 16, which the encoding cannot hold.
CScript BuildMultisigScript(int nRequired, const std::vector<CPubKey>& keys);
