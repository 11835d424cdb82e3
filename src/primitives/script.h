// Transaction scripts as bytes: opcodes, push and number encodings, the op walker, shape tests,
// sig-op counting, failure codes and the text form. Builders that know keys and destinations, and
// the canonical signature and key checks, are in script/.
// Plain values and constant tables: no shared state, no lock; any thread may call everything.
#pragma once

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

enum ScriptOpcode
{
    // pushes
    OP_0 = 0x00,
    OP_FALSE = OP_0,
    OP_PUSHDATA1 = 0x4c,
    OP_PUSHDATA2 = 0x4d,
    OP_PUSHDATA4 = 0x4e,
    OP_1NEGATE = 0x4f,
    OP_RESERVED = 0x50,
    OP_1 = 0x51,
    OP_TRUE = OP_1,
    OP_2 = 0x52,
    OP_3 = 0x53,
    OP_4 = 0x54,
    OP_5 = 0x55,
    OP_6 = 0x56,
    OP_7 = 0x57,
    OP_8 = 0x58,
    OP_9 = 0x59,
    OP_10 = 0x5a,
    OP_11 = 0x5b,
    OP_12 = 0x5c,
    OP_13 = 0x5d,
    OP_14 = 0x5e,
    OP_15 = 0x5f,
    OP_16 = 0x60,

    // control
    OP_NOP = 0x61,
    OP_VER = 0x62,
    OP_IF = 0x63,
    OP_NOTIF = 0x64,
    OP_VERIF = 0x65,
    OP_VERNOTIF = 0x66,
    OP_ELSE = 0x67,
    OP_ENDIF = 0x68,
    OP_VERIFY = 0x69,
    OP_RETURN = 0x6a,

    // stack
    OP_TOALTSTACK = 0x6b,
    OP_FROMALTSTACK = 0x6c,
    OP_2DROP = 0x6d,
    OP_2DUP = 0x6e,
    OP_3DUP = 0x6f,
    OP_2OVER = 0x70,
    OP_2ROT = 0x71,
    OP_2SWAP = 0x72,
    OP_IFDUP = 0x73,
    OP_DEPTH = 0x74,
    OP_DROP = 0x75,
    OP_DUP = 0x76,
    OP_NIP = 0x77,
    OP_OVER = 0x78,
    OP_PICK = 0x79,
    OP_ROLL = 0x7a,
    OP_ROT = 0x7b,
    OP_SWAP = 0x7c,
    OP_TUCK = 0x7d,

    // splice
    OP_CAT = 0x7e,
    OP_SUBSTR = 0x7f,
    OP_LEFT = 0x80,
    OP_RIGHT = 0x81,
    OP_SIZE = 0x82,

    // bit logic
    OP_INVERT = 0x83,
    OP_AND = 0x84,
    OP_OR = 0x85,
    OP_XOR = 0x86,
    OP_EQUAL = 0x87,
    OP_EQUALVERIFY = 0x88,
    OP_RESERVED1 = 0x89,
    OP_RESERVED2 = 0x8a,

    // numeric
    OP_1ADD = 0x8b,
    OP_1SUB = 0x8c,
    OP_2MUL = 0x8d,
    OP_2DIV = 0x8e,
    OP_NEGATE = 0x8f,
    OP_ABS = 0x90,
    OP_NOT = 0x91,
    OP_0NOTEQUAL = 0x92,
    OP_ADD = 0x93,
    OP_SUB = 0x94,
    OP_MUL = 0x95,
    OP_DIV = 0x96,
    OP_MOD = 0x97,
    OP_LSHIFT = 0x98,
    OP_RSHIFT = 0x99,
    OP_BOOLAND = 0x9a,
    OP_BOOLOR = 0x9b,
    OP_NUMEQUAL = 0x9c,
    OP_NUMEQUALVERIFY = 0x9d,
    OP_NUMNOTEQUAL = 0x9e,
    OP_LESSTHAN = 0x9f,
    OP_GREATERTHAN = 0xa0,
    OP_LESSTHANOREQUAL = 0xa1,
    OP_GREATERTHANOREQUAL = 0xa2,
    OP_MIN = 0xa3,
    OP_MAX = 0xa4,
    OP_WITHIN = 0xa5,

    // crypto
    OP_RIPEMD160 = 0xa6,
    OP_SHA1 = 0xa7,
    OP_SHA256 = 0xa8,
    OP_HASH160 = 0xa9,
    OP_HASH256 = 0xaa,
    OP_CODESEPARATOR = 0xab,
    OP_CHECKSIG = 0xac,
    OP_CHECKSIGVERIFY = 0xad,
    OP_CHECKMULTISIG = 0xae,
    OP_CHECKMULTISIGVERIFY = 0xaf,

    // expansion
    OP_NOP1 = 0xb0,
    OP_NOP2 = 0xb1,
    OP_NOP3 = 0xb2,
    OP_NOP4 = 0xb3,
    OP_NOP5 = 0xb4,
    OP_NOP6 = 0xb5,
    OP_NOP7 = 0xb6,
    OP_NOP8 = 0xb7,
    OP_NOP9 = 0xb8,
    OP_NOP10 = 0xb9,

    OP_INVALIDOPCODE = 0xff,
};

// The text name of an opcode ("0", "1".."16", "-1", "OP_CHECKSIG", ...); "OP_UNKNOWN" for
// undefined values and for anything above 0xff.
const char* GetOpcodeName(unsigned int opcode);

// Why a script failed; the values are stable (they are shown to users and in logs). The fixed
// underlying type keeps a code outside the list (a caller's "not set" mark) well defined.
enum ScriptErrorCode : int
{
    SCRIPT_ERR_OK = 0,
    SCRIPT_ERR_UNKNOWN_ERROR = 1,
    SCRIPT_ERR_EVAL_FALSE = 2,
    SCRIPT_ERR_OP_RETURN = 3,
    SCRIPT_ERR_SCRIPT_SIZE = 4,
    SCRIPT_ERR_PUSH_SIZE = 5,
    SCRIPT_ERR_OP_COUNT = 6,
    SCRIPT_ERR_STACK_SIZE = 7,
    SCRIPT_ERR_SIG_COUNT = 8,
    SCRIPT_ERR_PUBKEY_COUNT = 9,
    SCRIPT_ERR_VERIFY = 10,
    SCRIPT_ERR_EQUALVERIFY = 11,
    SCRIPT_ERR_CHECKMULTISIGVERIFY = 12,
    SCRIPT_ERR_CHECKSIGVERIFY = 13,
    SCRIPT_ERR_NUMEQUALVERIFY = 14,
    SCRIPT_ERR_BAD_OPCODE = 15,
    SCRIPT_ERR_DISABLED_OPCODE = 16,
    SCRIPT_ERR_INVALID_STACK_OPERATION = 17,
    SCRIPT_ERR_INVALID_ALTSTACK_OPERATION = 18,
    SCRIPT_ERR_UNBALANCED_CONDITIONAL = 19,
    SCRIPT_ERR_SIG_HASHTYPE = 20,
    SCRIPT_ERR_SIG_DER = 21,
    SCRIPT_ERR_MINIMALDATA = 22,
    SCRIPT_ERR_SIG_PUSHONLY = 23,
    SCRIPT_ERR_SIG_HIGH_S = 24,
    SCRIPT_ERR_SIG_NULLDUMMY = 25,
    SCRIPT_ERR_PUBKEYTYPE = 26,
    SCRIPT_ERR_DISCOURAGE_UPGRADABLE_NOPS = 27,
};

// The message of a failure code; "unknown error" for any code above 27.
const char* ScriptErrorText(int code);

// Kinds of locking script as the template matcher classifies them. The fixed underlying type
// lets the lookups below answer a value outside the list without undefined behaviour.
enum OutputScriptType : int
{
    OutputNonStandard = 0,
    OutputPubKey = 1,
    OutputPubKeyHash = 2,
    OutputScriptHash = 3,
    OutputMultisig = 4,
    OutputNullData = 5,
};

// "nonstandard", "pubkey", ...; null for a value that is no type.
const char* GetOutputTypeName(OutputScriptType type);

// Number of items an unlocking script for this type must leave; -1 when it cannot be told.
int ExpectedScriptSigArgCount(OutputScriptType type,
                              const std::vector<std::vector<unsigned char>>& solutions);

// Script verification flags. Bit 0x01 is read as CHECK_NO_CACHE_STORE by CheckSignatureForTx.
enum ScriptCheckFlags : uint32_t
{
    CHECK_NONE = 0,
    CHECK_P2SH = 0x01,
    CHECK_NO_CACHE_STORE = 0x01,
    CHECK_STRICT_ENCODING = 0x02,
    CHECK_DER_SIGNATURES = 0x04,
    CHECK_LOW_S = 0x08,
    CHECK_NULL_DUMMY = 0x10,
    CHECK_PUSH_ONLY_UNLOCKING = 0x20,
    CHECK_MINIMAL_DATA = 0x40,
    CHECK_UPGRADABLE_NOPS = 0x80,
};

// The hash type: the last byte of a signature in a script, and a 32-bit value in the hash.
enum SignatureHashType
{
    SIGHASH_ALL = 1,
    SIGHASH_NONE = 2,
    SIGHASH_SINGLE = 3,
    SIGHASH_ANYONECANPAY = 0x80,
};

class scriptnum_error : public std::runtime_error
{
public:
    explicit scriptnum_error(const std::string& str) : std::runtime_error(str) {}
};

// Minimal little-endian sign-magnitude bytes of n (empty for 0).
std::vector<unsigned char> SerializeScriptNumber(int64_t n);

// A number read from or written to a script stack. Operands decoded from scripts hold at most
// 4 bytes; results of arithmetic are kept in 64 bits.
class CScriptNumber
{
public:
    static constexpr size_t MAX_OPERAND_SIZE = 4;

    explicit CScriptNumber(int64_t n) : m_value(n) {}
    // Throws scriptnum_error for more than 4 bytes, or a non-minimal form when asked.
    CScriptNumber(const std::vector<unsigned char>& vch, bool fRequireMinimal);

    bool operator==(int64_t rhs) const { return m_value == rhs; }
    bool operator!=(int64_t rhs) const { return m_value != rhs; }
    bool operator<=(int64_t rhs) const { return m_value <= rhs; }
    bool operator<(int64_t rhs) const { return m_value < rhs; }
    bool operator>=(int64_t rhs) const { return m_value >= rhs; }
    bool operator>(int64_t rhs) const { return m_value > rhs; }
    bool operator==(const CScriptNumber& rhs) const { return m_value == rhs.m_value; }
    bool operator!=(const CScriptNumber& rhs) const { return m_value != rhs.m_value; }
    bool operator<=(const CScriptNumber& rhs) const { return m_value <= rhs.m_value; }
    bool operator<(const CScriptNumber& rhs) const { return m_value < rhs.m_value; }
    bool operator>=(const CScriptNumber& rhs) const { return m_value >= rhs.m_value; }
    bool operator>(const CScriptNumber& rhs) const { return m_value > rhs.m_value; }

    CScriptNumber operator+(int64_t rhs) const { return CScriptNumber(*this) += rhs; }
    CScriptNumber operator-(int64_t rhs) const { return CScriptNumber(*this) -= rhs; }
    CScriptNumber operator+(const CScriptNumber& rhs) const { return *this + rhs.m_value; }
    CScriptNumber operator-(const CScriptNumber& rhs) const { return *this - rhs.m_value; }
    CScriptNumber& operator+=(const CScriptNumber& rhs) { return *this += rhs.m_value; }
    CScriptNumber& operator-=(const CScriptNumber& rhs) { return *this -= rhs.m_value; }
    // Overflow of the 64-bit value is a programming error (asserted).
    CScriptNumber& operator+=(int64_t rhs);
    CScriptNumber& operator-=(int64_t rhs);
    // Asserts that the value is not the smallest 64-bit integer.
    CScriptNumber operator-() const;
    CScriptNumber& operator=(int64_t rhs)
    {
        m_value = rhs;
        return *this;
    }

    // The value clamped to the 32-bit signed range.
    int GetInt() const;
    int64_t GetInt64() const { return m_value; }
    std::vector<unsigned char> GetBytes() const { return SerializeScriptNumber(m_value); }

private:
    int64_t m_value;
};

// A script: the bytes of its ops, with no header of its own. Equal when the bytes are equal.
class CScript : public std::vector<unsigned char>
{
public:
    CScript() = default;
    CScript(const_iterator pbegin, const_iterator pend) : std::vector<unsigned char>(pbegin, pend)
    {
    }
    CScript(const unsigned char* pbegin, const unsigned char* pend)
        : std::vector<unsigned char>(pbegin, pend)
    {
    }

    // Builders; each returns the script so calls chain.
    // Throws std::runtime_error for a value outside 0..255, leaving the script unchanged.
    CScript& PushOpcode(int opcode);
    CScript& PushInt64(int64_t n);
    CScript& PushBytes(const std::vector<unsigned char>& data);

    CScript& operator<<(ScriptOpcode opcode) { return PushOpcode(opcode); }
    CScript& operator<<(int64_t n) { return PushInt64(n); }
    CScript& operator<<(const CScriptNumber& n) { return PushInt64(n.GetInt64()); }
    CScript& operator<<(const std::vector<unsigned char>& data) { return PushBytes(data); }

    // A new script holding one data push of the bytes.
    static CScript FromPushedBytes(const std::vector<unsigned char>& data);

    // Reads the op at pc and moves pc past it. On failure the opcode is OP_INVALIDOPCODE, the
    // data is empty and pc may stand anywhere inside the op: callers end their walk there.
    bool ReadNextOp(const_iterator& pc, ScriptOpcode& opcodeRet,
                    std::vector<unsigned char>& dataRet) const;
    bool ReadNextOp(const_iterator& pc, ScriptOpcode& opcodeRet) const;

    // The value of OP_0 and OP_1..OP_16.
    static int DecodeSmallInt(ScriptOpcode opcode);
    // OP_0 for 0, OP_1..OP_16 for 1..16.
    static ScriptOpcode EncodeSmallInt(int n);

    bool HasOnlyPushes() const;
    bool HasMinimalPushes() const;
    bool IsScriptHashOutput() const;
    // Exactly OP_DUP OP_HASH160 <20 bytes> OP_EQUALVERIFY OP_CHECKSIG.
    bool IsKeyHashOutput() const;

    // Sig-ops: CHECKMULTISIG counts 20 unless accurate and preceded by OP_1..OP_16.
    unsigned int CountSigOps(bool fAccurate) const;
    // Called on a locking script with the unlocking script that spends it.
    unsigned int CountP2SHSigOps(const CScript& scriptSig) const;

    // Removes every occurrence of sub's bytes that starts at an op boundary; gives the count.
    int RemoveSubScript(const CScript& sub);

    std::string ToString() const;

    // Serialized as a byte string: compact-size length, then the bytes.
    template <typename Stream>
    void Serialize(Stream& s) const
    {
        s << static_cast<const std::vector<unsigned char>&>(*this);
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        s >> static_cast<std::vector<unsigned char>&>(*this);
    }
};

// The bytes of a followed by the bytes of b.
CScript ConcatScripts(const CScript& a, const CScript& b);

// The text of one pushed item: small data as a decimal number, longer data as hex.
std::string FormatPushValue(const std::vector<unsigned char>& data);

using ScriptStack = std::vector<std::vector<unsigned char>>;

// Removes the top item; throws std::runtime_error "popstack() : stack empty" on an empty stack.
void popstack(ScriptStack& stack);

// False for the empty item, all zero bytes, and negative zero.
bool ScriptValueIsTrue(const std::vector<unsigned char>& vch);
