/*
 * Writes opcodes, numbers and byte strings as script bytes and reads them back. The walkers (push
 * checks, sig-op counts, sub-script removal, text form) step through a script with ReadNextOp and
 * stop at the first op it rejects, each with its own answer for a broken script.
 * SerializeScriptNumber and the CScriptNumber constructor are two directions of one number format,
 * as PushBytes and ReadNextOp are of the push format, so a change to one side needs the other. The
 * names and error texts come from constant tables indexed by the enum values.
 */
#include "primitives/script.h"

#include <cassert>

#include "util/format.h"
#include "util/strencodings.h"

namespace {

// Filled once from the named ranges; every other value reads "OP_UNKNOWN".
struct OpcodeNameTable
{
    const char* names[256];

    OpcodeNameTable()
    {
        // Runs before the named entries are set, so the gaps, such as the direct pushes
        // 0x01..0x4b, never hold a null pointer.
        for (auto& name : names) {
            name = "OP_UNKNOWN";
        }
        names[OP_0] = "0";
        names[OP_PUSHDATA1] = "OP_PUSHDATA1";
        names[OP_PUSHDATA2] = "OP_PUSHDATA2";
        names[OP_PUSHDATA4] = "OP_PUSHDATA4";
        names[OP_1NEGATE] = "-1";
        names[OP_RESERVED] = "OP_RESERVED";
        static const char* const small[16] = {"1", "2",  "3",  "4",  "5",  "6",  "7",  "8",
                                              "9", "10", "11", "12", "13", "14", "15", "16"};
        for (int i = 0; i < 16; ++i) {
            names[OP_1 + i] = small[i];
        }
        // Must keep the order of the enum from OP_NOP on, as the position alone ties a name to its
        // opcode.
        static const char* const ops[] = {
            "OP_NOP",
            "OP_VER",
            "OP_IF",
            "OP_NOTIF",
            "OP_VERIF",
            "OP_VERNOTIF",
            "OP_ELSE",
            "OP_ENDIF",
            "OP_VERIFY",
            "OP_RETURN",
            "OP_TOALTSTACK",
            "OP_FROMALTSTACK",
            "OP_2DROP",
            "OP_2DUP",
            "OP_3DUP",
            "OP_2OVER",
            "OP_2ROT",
            "OP_2SWAP",
            "OP_IFDUP",
            "OP_DEPTH",
            "OP_DROP",
            "OP_DUP",
            "OP_NIP",
            "OP_OVER",
            "OP_PICK",
            "OP_ROLL",
            "OP_ROT",
            "OP_SWAP",
            "OP_TUCK",
            "OP_CAT",
            "OP_SUBSTR",
            "OP_LEFT",
            "OP_RIGHT",
            "OP_SIZE",
            "OP_INVERT",
            "OP_AND",
            "OP_OR",
            "OP_XOR",
            "OP_EQUAL",
            "OP_EQUALVERIFY",
            "OP_RESERVED1",
            "OP_RESERVED2",
            "OP_1ADD",
            "OP_1SUB",
            "OP_2MUL",
            "OP_2DIV",
            "OP_NEGATE",
            "OP_ABS",
            "OP_NOT",
            "OP_0NOTEQUAL",
            "OP_ADD",
            "OP_SUB",
            "OP_MUL",
            "OP_DIV",
            "OP_MOD",
            "OP_LSHIFT",
            "OP_RSHIFT",
            "OP_BOOLAND",
            "OP_BOOLOR",
            "OP_NUMEQUAL",
            "OP_NUMEQUALVERIFY",
            "OP_NUMNOTEQUAL",
            "OP_LESSTHAN",
            "OP_GREATERTHAN",
            "OP_LESSTHANOREQUAL",
            "OP_GREATERTHANOREQUAL",
            "OP_MIN",
            "OP_MAX",
            "OP_WITHIN",
            "OP_RIPEMD160",
            "OP_SHA1",
            "OP_SHA256",
            "OP_HASH160",
            "OP_HASH256",
            "OP_CODESEPARATOR",
            "OP_CHECKSIG",
            "OP_CHECKSIGVERIFY",
            "OP_CHECKMULTISIG",
            "OP_CHECKMULTISIGVERIFY",
            "OP_NOP1",
            "OP_NOP2",
            "OP_NOP3",
            "OP_NOP4",
            "OP_NOP5",
            "OP_NOP6",
            "OP_NOP7",
            "OP_NOP8",
            "OP_NOP9",
            "OP_NOP10",
        };
        // 0xb9 - 0x61 + 1 = 89 names. This catches a missing or extra name, but not two that are
        // swapped.
        static_assert(sizeof(ops) / sizeof(ops[0]) == OP_NOP10 - OP_NOP + 1, "named op range");
        for (int i = OP_NOP; i <= OP_NOP10; ++i) {
            names[i] = ops[i - OP_NOP];
        }
        names[OP_INVALIDOPCODE] = "OP_INVALIDOPCODE";
    }
};

const OpcodeNameTable& NameTable()
{
    // Built on the first call; the language makes that initialization happen once even with
    // several threads.
    static const OpcodeNameTable table;
    return table;
}

// Indexed by ScriptErrorCode, one text for each value 0..27 in that order. A new code needs its
// text here and a new upper bound in ScriptErrorText.
const char* const g_scriptErrorTexts[] = {
    "No error",
    "unknown error",
    "Script evaluated without error but finished with a false/empty top stack element",
    "OP_RETURN was encountered",
    "Script is too big",
    "Push value size limit exceeded",
    "Operation limit exceeded",
    "Stack size limit exceeded",
    "Signature count negative or greater than pubkey count",
    "Pubkey count negative or limit exceeded",
    "Script failed an OP_VERIFY operation",
    "Script failed an OP_EQUALVERIFY operation",
    "Script failed an OP_CHECKMULTISIGVERIFY operation",
    "Script failed an OP_CHECKSIGVERIFY operation",
    "Script failed an OP_NUMEQUALVERIFY operation",
    "Opcode missing or not understood",
    "Attempted to use a disabled opcode",
    "Operation not valid with the current stack size",
    "Operation not valid with the current altstack size",
    "Invalid OP_IF construction",
    "Signature hash type missing or not understood",
    "Non-canonical DER signature",
    "Data push larger than necessary",
    "Only non-push operators allowed in signatures",
    "Non-canonical signature: S value is unnecessarily high",
    "Dummy CHECKMULTISIG argument must be zero",
    "Public key is neither compressed or uncompressed",
    "NOPx reserved for soft-fork upgrades",
};

void AppendLength(std::vector<unsigned char>& out, uint32_t n, int bytes)
{
    // Lowest byte first: 300 (0x012c) in 2 bytes becomes 2c 01.
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<unsigned char>(n >> (8 * i)));
    }
}

}  // namespace

const char* GetOpcodeName(unsigned int opcode)
{
    if (opcode > 0xff) {
        return "OP_UNKNOWN";
    }
    return NameTable().names[opcode];
}

const char* ScriptErrorText(int code)
{
    if (code < 0 || code > SCRIPT_ERR_DISCOURAGE_UPGRADABLE_NOPS) {
        return "unknown error";
    }
    return g_scriptErrorTexts[code];
}

const char* GetOutputTypeName(OutputScriptType type)
{
    switch (type) {
        case OutputNonStandard:
            return "nonstandard";
        case OutputPubKey:
            return "pubkey";
        case OutputPubKeyHash:
            return "pubkeyhash";
        case OutputScriptHash:
            return "scripthash";
        case OutputMultisig:
            return "multisig";
        case OutputNullData:
            return "nulldata";
    }
    return nullptr;
}

int ExpectedScriptSigArgCount(OutputScriptType type,
                              const std::vector<std::vector<unsigned char>>& solutions)
{
    switch (type) {
        case OutputPubKey:
            return 1;
        case OutputPubKeyHash:
            return 2;
        // Counts just the pushed redeem script; the items that script needs for itself are not
        // included.
        case OutputScriptHash:
            return 1;
        case OutputMultisig:
            if (solutions.empty() || solutions[0].empty()) {
                return -1;
            }
            // The first solution's first byte is the number of signatures; one more item is the
            // dummy that CHECKMULTISIG takes. For 2 signatures the answer is 3.
            return solutions[0][0] + 1;
        case OutputNonStandard:
        case OutputNullData:
            break;
    }
    return -1;
}

// ---- script numbers ----

std::vector<unsigned char> SerializeScriptNumber(int64_t n)
{
    std::vector<unsigned char> result;
    // Zero is the empty string; returning here also keeps result.back() below from reading an
    // empty vector.
    if (n == 0) {
        return result;
    }
    const bool neg = n < 0;
    // Negated as unsigned, because the smallest int64_t has no positive counterpart; this yields
    // 2^63 for it.
    uint64_t magnitude = neg ? ~static_cast<uint64_t>(n) + 1 : static_cast<uint64_t>(n);
    while (magnitude) {
        result.push_back(static_cast<unsigned char>(magnitude & 0xff));
        magnitude >>= 8;
    }
    // The top bit of the last byte is the sign. If the magnitude already uses it, an extra byte
    // carries the sign: 255 is ff 00 and -255 is ff 80, while -5 fits in 85.
    if (result.back() & 0x80) {
        result.push_back(neg ? 0x80 : 0x00);
    } else if (neg) {
        result.back() |= 0x80;
    }
    return result;
}

CScriptNumber::CScriptNumber(const std::vector<unsigned char>& vch, bool fRequireMinimal)
{
    if (vch.size() > MAX_OPERAND_SIZE) {
        throw scriptnum_error("script number overflow");
    }
    if (fRequireMinimal && !vch.empty()) {
        // A last byte without magnitude bits is allowed only when the byte before it needs its top
        // bit: ff 00 (255) passes, while 05 00, a lone 00 and a lone 80 throw.
        if ((vch.back() & 0x7f) == 0 && (vch.size() == 1 || (vch[vch.size() - 2] & 0x80) == 0)) {
            throw scriptnum_error("non-minimally encoded script number");
        }
    }
    if (vch.empty()) {
        m_value = 0;
        return;
    }
    uint64_t result = 0;
    for (size_t i = 0; i < vch.size(); ++i) {
        result |= static_cast<uint64_t>(vch[i]) << (8 * i);
    }
    if (vch.back() & 0x80) {
        // Clears the sign bit before negating: 85 becomes 5, then -5. Negative zero (80) ends up
        // as plain 0.
        result &= ~(static_cast<uint64_t>(0x80) << (8 * (vch.size() - 1)));
        m_value = -static_cast<int64_t>(result);
    } else {
        m_value = static_cast<int64_t>(result);
    }
}

CScriptNumber& CScriptNumber::operator+=(int64_t rhs)
{
    // Tested before the addition, since signed overflow is undefined. Each bound is computed on
    // the side where it cannot overflow itself.
    assert(rhs == 0 || (rhs > 0 && m_value <= std::numeric_limits<int64_t>::max() - rhs) ||
           (rhs < 0 && m_value >= std::numeric_limits<int64_t>::min() - rhs));
    m_value += rhs;
    return *this;
}

CScriptNumber& CScriptNumber::operator-=(int64_t rhs)
{
    // The mirror of the test in operator+=, with the bounds exchanged.
    assert(rhs == 0 || (rhs > 0 && m_value >= std::numeric_limits<int64_t>::min() + rhs) ||
           (rhs < 0 && m_value <= std::numeric_limits<int64_t>::max() + rhs));
    m_value -= rhs;
    return *this;
}

CScriptNumber CScriptNumber::operator-() const
{
    assert(m_value != std::numeric_limits<int64_t>::min());
    return CScriptNumber(-m_value);
}

int CScriptNumber::GetInt() const
{
    // Sums of 4-byte operands can leave the int range: 2147483647 + 1 is held exactly in m_value
    // but comes back from here as 2147483647.
    if (m_value > std::numeric_limits<int>::max()) {
        return std::numeric_limits<int>::max();
    }
    if (m_value < std::numeric_limits<int>::min()) {
        return std::numeric_limits<int>::min();
    }
    return static_cast<int>(m_value);
}

// ---- building ----

CScript& CScript::PushOpcode(int opcode)
{
    if (opcode < 0 || opcode > 0xff) {
        throw std::runtime_error("CScript::operator<<() : invalid opcode");
    }
    push_back(static_cast<unsigned char>(opcode));
    return *this;
}

CScript& CScript::PushInt64(int64_t n)
{
    if (n == -1 || (n >= 1 && n <= 16)) {
        // The small values have opcodes of their own: -1 gives 0x4f (OP_1NEGATE), 1 gives 0x51 and
        // 16 gives 0x60. 17 goes through PushBytes as 01 11.
        push_back(static_cast<unsigned char>(n + (OP_1 - 1)));
    } else if (n == 0) {
        push_back(OP_0);
    } else {
        PushBytes(SerializeScriptNumber(n));
    }
    return *this;
}

CScript& CScript::PushBytes(const std::vector<unsigned char>& data)
{
    const size_t n = data.size();
    // Up to 75 bytes the length is the opcode itself; above that the shortest length field is
    // used. 76 bytes start with 4c 4c, 256 bytes with 4d 00 01. The value is not looked at, so a
    // single byte 5 is written as 01 05 and not as OP_5, a form that HasMinimalPushes rejects.
    if (n < OP_PUSHDATA1) {
        push_back(static_cast<unsigned char>(n));
    } else if (n <= 0xff) {
        push_back(OP_PUSHDATA1);
        push_back(static_cast<unsigned char>(n));
    } else if (n <= 0xffff) {
        push_back(OP_PUSHDATA2);
        AppendLength(*this, static_cast<uint32_t>(n), 2);
    } else {
        push_back(OP_PUSHDATA4);
        AppendLength(*this, static_cast<uint32_t>(n), 4);
    }
    insert(end(), data.begin(), data.end());
    return *this;
}

CScript CScript::FromPushedBytes(const std::vector<unsigned char>& data)
{
    CScript script;
    script.PushBytes(data);
    return script;
}

CScript ConcatScripts(const CScript& a, const CScript& b)
{
    CScript result(a);
    result.insert(result.end(), b.begin(), b.end());
    return result;
}

// ---- reading ----

bool CScript::ReadNextOp(const_iterator& pc, ScriptOpcode& opcodeRet,
                         std::vector<unsigned char>& dataRet) const
{
    // Set up front so that each early return leaves the failure values; the real opcode is stored
    // only once the whole op has been read.
    opcodeRet = OP_INVALIDOPCODE;
    dataRet.clear();
    if (pc >= end()) {
        return false;
    }
    const unsigned int opcode = *pc++;
    if (opcode <= OP_PUSHDATA4) {
        size_t remaining = static_cast<size_t>(end() - pc);
        uint32_t nSize = 0;
        if (opcode < OP_PUSHDATA1) {
            nSize = opcode;
        } else {
            const size_t fieldLen = opcode == OP_PUSHDATA1 ? 1 : opcode == OP_PUSHDATA2 ? 2 : 4;
            // The length field itself may be cut off, so it is checked before its bytes are read.
            if (remaining < fieldLen) {
                return false;
            }
            for (size_t i = 0; i < fieldLen; ++i) {
                nSize |= static_cast<uint32_t>(pc[i]) << (8 * i);
            }
            pc += fieldLen;
            remaining -= fieldLen;
        }
        // Compares sizes instead of moving pc, because an iterator past the end would be
        // undefined. 4d 2c 01 announces 300 bytes and fails unless at least 300 follow.
        if (remaining < nSize) {
            return false;
        }
        dataRet.assign(pc, pc + nSize);
        pc += nSize;
    }
    opcodeRet = static_cast<ScriptOpcode>(opcode);
    return true;
}

bool CScript::ReadNextOp(const_iterator& pc, ScriptOpcode& opcodeRet) const
{
    std::vector<unsigned char> unused;
    return ReadNextOp(pc, opcodeRet, unused);
}

int CScript::DecodeSmallInt(ScriptOpcode opcode)
{
    if (opcode == OP_0) {
        return 0;
    }
    // Callers must test the range first; OP_1NEGATE is not accepted here.
    assert(opcode >= OP_1 && opcode <= OP_16);
    return static_cast<int>(opcode) - (OP_1 - 1);
}

ScriptOpcode CScript::EncodeSmallInt(int n)
{
    assert(n >= 0 && n <= 16);
    if (n == 0) {
        return OP_0;
    }
    return static_cast<ScriptOpcode>(OP_1 + n - 1);
}

bool CScript::HasOnlyPushes() const
{
    const_iterator pc = begin();
    ScriptOpcode opcode;
    while (pc < end()) {
        if (!ReadNextOp(pc, opcode)) {
            return false;
        }
        // The bound lets through everything up to 0x60, so OP_1NEGATE and OP_RESERVED count as
        // pushes too. An empty script passes.
        if (opcode > OP_16) {
            return false;
        }
    }
    return true;
}

bool CScript::HasMinimalPushes() const
{
    const_iterator pc = begin();
    ScriptOpcode opcode;
    std::vector<unsigned char> data;
    while (pc < end()) {
        if (!ReadNextOp(pc, opcode, data)) {
            return false;
        }
        if (opcode > OP_16) {
            continue;
        }
        // 01 05 fails because OP_5 pushes the same value in one byte; 01 11 (17) has no such
        // opcode and passes.
        if (opcode >= 0x01 && opcode < OP_PUSHDATA1 && data.size() == 1 && data[0] <= 16) {
            return false;
        }
        // Each length form must be needed for its size: PUSHDATA1 from 76 bytes, PUSHDATA2 from
        // 256 and PUSHDATA4 from 65536.
        if (opcode == OP_PUSHDATA1 && data.size() < OP_PUSHDATA1) {
            return false;
        }
        if (opcode == OP_PUSHDATA2 && data.size() <= 0xff) {
            return false;
        }
        if (opcode == OP_PUSHDATA4 && data.size() <= 0xffff) {
            return false;
        }
    }
    return true;
}

bool CScript::IsScriptHashOutput() const
{
    // OP_HASH160, a 20-byte push and OP_EQUAL make 1 + 21 + 1 = 23 bytes. The size test comes
    // first so the indexes are valid. The same hash pushed with OP_PUSHDATA1 does not match.
    return size() == 23 && (*this)[0] == OP_HASH160 && (*this)[1] == 0x14 &&
           (*this)[22] == OP_EQUAL;
}

bool CScript::IsKeyHashOutput() const
{
    return size() == 25 && (*this)[0] == OP_DUP && (*this)[1] == OP_HASH160 && (*this)[2] == 0x14 &&
           (*this)[23] == OP_EQUALVERIFY && (*this)[24] == OP_CHECKSIG;
}

unsigned int CScript::CountSigOps(bool fAccurate) const
{
    unsigned int n = 0;
    const_iterator pc = begin();
    ScriptOpcode lastOpcode = OP_INVALIDOPCODE;
    ScriptOpcode opcode;
    while (pc < end()) {
        if (!ReadNextOp(pc, opcode)) {
            // Ops counted before the broken one stay in the result.
            break;
        }
        if (opcode == OP_CHECKSIG || opcode == OP_CHECKSIGVERIFY) {
            n++;
        } else if (opcode == OP_CHECKMULTISIG || opcode == OP_CHECKMULTISIGVERIFY) {
            // The op just before is taken as the key count: OP_3 OP_CHECKMULTISIG adds 3 when
            // accurate and 20 otherwise. At the start of a script lastOpcode is OP_INVALIDOPCODE,
            // so 20 is added there as well.
            if (fAccurate && lastOpcode >= OP_1 && lastOpcode <= OP_16) {
                n += DecodeSmallInt(lastOpcode);
            } else {
                n += 20;
            }
        }
        lastOpcode = opcode;
    }
    return n;
}

unsigned int CScript::CountP2SHSigOps(const CScript& scriptSig) const
{
    // For other output kinds the locking script's own ops are counted and scriptSig plays no part.
    if (!IsScriptHashOutput()) {
        return CountSigOps(true);
    }
    const_iterator pc = scriptSig.begin();
    ScriptOpcode opcode;
    std::vector<unsigned char> data;
    while (pc < scriptSig.end()) {
        if (!scriptSig.ReadNextOp(pc, opcode, data)) {
            return 0;
        }
        // An unlocking script with anything but pushes counts as 0, like a broken one. ReadNextOp
        // overwrites data at each step, so after the loop it holds the last push.
        if (opcode > OP_16) {
            return 0;
        }
    }
    // The last op's data (empty for OP_0 .. OP_16 and an empty script) is the redeem script.
    CScript redeemScript(data.data(), data.data() + data.size());
    return redeemScript.CountSigOps(true);
}

int CScript::RemoveSubScript(const CScript& sub)
{
    // An empty sub would match at each position without shortening the script, and the inner loop
    // would never end.
    if (sub.empty()) {
        return 0;
    }
    int nFound = 0;
    size_t pos = 0;
    while (true) {
        // Repeats at the same position to take copies that follow each other: removing 51 from 51
        // 51 52 leaves 52 and counts 2. pos never passes the end, so the subtraction cannot wrap.
        while (size() - pos >= sub.size() && std::equal(sub.begin(), sub.end(), begin() + pos)) {
            erase(begin() + pos, begin() + pos + sub.size());
            ++nFound;
        }
        // Taken afresh from pos, since erase invalidates iterators. Moving on by whole ops keeps
        // push data from matching: 01 51 is untouched by sub 51.
        const_iterator pc = begin() + pos;
        ScriptOpcode opcode;
        // Ends the search at the end of the script or at a broken op; bytes behind the latter stay
        // as they are.
        if (!ReadNextOp(pc, opcode)) {
            break;
        }
        pos = static_cast<size_t>(pc - begin());
    }
    return nFound;
}

// ---- text ----

std::string FormatPushValue(const std::vector<unsigned char>& data)
{
    // The size test keeps the constructor from throwing, and minimal form is not demanded. Empty
    // data reads 0, and 01 02 reads 513.
    if (data.size() <= CScriptNumber::MAX_OPERAND_SIZE) {
        return FormatString("%d", CScriptNumber(data, false).GetInt());
    }
    return EncodeHex(data.begin(), data.end());
}

std::string CScript::ToString() const
{
    std::string str;
    const_iterator pc = begin();
    ScriptOpcode opcode;
    std::vector<unsigned char> data;
    bool first = true;
    while (pc < end()) {
        if (!first) {
            str += " ";
        }
        first = false;
        if (!ReadNextOp(pc, opcode, data)) {
            str += "[error]";
            return str;
        }
        // Pushes show their value, so OP_0 reads 0 through its empty data. The text does not tell
        // 01 05 from OP_5; both read 5.
        if (opcode <= OP_PUSHDATA4) {
            str += FormatPushValue(data);
        } else {
            str += GetOpcodeName(opcode);
        }
    }
    return str;
}

// ---- stack helpers ----

void popstack(ScriptStack& stack)
{
    // pop_back on an empty vector would be undefined, so this becomes an exception.
    if (stack.empty()) {
        throw std::runtime_error("popstack() : stack empty");
    }
    stack.pop_back();
}

bool ScriptValueIsTrue(const std::vector<unsigned char>& vch)
{
    for (size_t i = 0; i < vch.size(); ++i) {
        // The first non-zero byte decides. 00 80 is false, as 80 stands last, but 80 00 is true.
        if (vch[i] != 0) {
            // Negative zero is false.
            return !(i == vch.size() - 1 && vch[i] == 0x80);
        }
    }
    return false;
}
