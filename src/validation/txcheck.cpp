/*
 * Judges a transaction by its own fields and, where an input's value or script matters, by
 * previous transactions the caller has already fetched. CheckTransaction sends its scored refusals
 * through Refuse, while CountP2SHSigOps and SumInputValues both look up spent outputs through
 * GetOutputFor and so throw if the map is incomplete: fetch first, then count and sum. The
 * remaining functions stand alone: lock-time finality, the reward share, the instant-lock depth,
 * the block signature test and the address keys, which come from a walk over raw script bytes.
 */
#include "validation/txcheck.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <stdexcept>

#include "chain/blockindex.h"
#include "crypto/hash.h"
#include "key/pubkey.h"
#include "script/standard.h"
#include "util/logging.h"
#include "util/timedata.h"
#include "validation/mixingservices.h"

namespace {

// The score is added to the caller's own object even though the reference is const, and it
// accumulates when the same object is checked again. AcceptableInputs therefore checks a copy.
bool Refuse(const CTransaction& tx, int nScore, const char* pszMessage)
{
    tx.nDoSScore += nScore;
    return ReportError(pszMessage);
}

}  // namespace

bool CheckTransaction(const CTransaction& tx)
{
    if (tx.vin.empty())
        return Refuse(tx, 10, "CTransaction::CheckTransaction() : vin empty");
    if (tx.vout.empty())
        return Refuse(tx, 10, "CTransaction::CheckTransaction() : vout empty");
    if (tx.SerializedSize() > MAX_TX_SIZE)
        return Refuse(tx, 100, "CTransaction::CheckTransaction() : size limits failed");

    const bool fCoinbase = tx.IsCoinbaseTx();
    // Both generated kinds may carry an empty output; in any other transaction one is refused.
    const bool fGenerated = fCoinbase || tx.IsCoinstakeTx();
    CAmount nValueOut = 0;
    for (const CTxOut& txout : tx.vout) {
        if (txout.IsEmpty() && !fGenerated)
            return Refuse(tx, 100,
                          "CTransaction::CheckTransaction() : txout empty for user transaction");
        if (txout.nValue < 0)
            return Refuse(tx, 100, "CTransaction::CheckTransaction() : txout.nValue negative");
        if (txout.nValue > MAX_MONEY)
            return Refuse(tx, 100, "CTransaction::CheckTransaction() : txout.nValue too high");
        // Both terms are within 0..MAX_MONEY here, so the sum cannot overflow.
        nValueOut += txout.nValue;
        // Tested inside the loop so that the total is back in range before the next addition. Two
        // outputs of MAX_MONEY each pass their own tests and fail here on the second.
        if (!MoneyRange(nValueOut))
            return Refuse(tx, 100, "CTransaction::CheckTransaction() : txout total out of range");
    }

    std::set<COutPoint> spent;
    for (const CTxIn& txin : tx.vin) {
        // The insert reports false when the outpoint is already in the set, which catches one
        // transaction spending the same output twice.
        if (!spent.insert(txin.prevout).second)
            return false;
    }

    if (fCoinbase) {
        // Input 0 exists because an empty vin was refused at the top.
        const size_t n = tx.vin[0].scriptSig.size();
        if (n < 2 || n > 100)
            return Refuse(tx, 100,
                          "CTransaction::CheckTransaction() : coinbase script size is invalid");
    } else {
        for (const CTxIn& txin : tx.vin) {
            if (txin.prevout.IsNull())
                return Refuse(tx, 10, "CTransaction::CheckTransaction() : prevout is null");
        }
    }
    return true;
}

bool IsLockTimeFinal(const CTransaction& tx, int nBlockHeight, int64_t nBlockTime)
{
    if (tx.nLockTime == 0)
        return true;
    if (nBlockHeight == 0) {
        LOCK(cs_main);
        nBlockHeight = nBestHeight;
    }
    if (nBlockTime == 0)
        nBlockTime = GetPeerAdjustedTime();
    // The comparison below is strict: a lock time of 100 is not yet reached at height 100 but is
    // at height 101. The threshold picks the unit, so a height is never compared with a time.
    const int64_t nLimit = tx.nLockTime < LOCKTIME_THRESHOLD ? int64_t{nBlockHeight} : nBlockTime;
    if (static_cast<int64_t>(tx.nLockTime) < nLimit)
        return true;
    // An unreached lock time still counts for nothing if every input has a final sequence; one
    // input without it keeps the lock in force.
    for (const CTxIn& txin : tx.vin) {
        if (!txin.HasFinalSequence())
            return false;
    }
    return true;
}

unsigned int CountLegacySigOps(const CTransaction& tx)
{
    unsigned int n = 0;
    for (const CTxIn& txin : tx.vin)
        n += txin.scriptSig.CountSigOps(false);
    for (const CTxOut& txout : tx.vout)
        n += txout.scriptPubKey.CountSigOps(false);
    return n;
}

unsigned int CountP2SHSigOps(const CTransaction& tx, const FetchedInputs& inputs)
{
    // A coinbase spends no previous output, so the lookup below would throw for it.
    if (tx.IsCoinbaseTx())
        return 0;
    unsigned int n = 0;
    for (const CTxIn& txin : tx.vin) {
        const CTxOut& prevout = GetOutputFor(txin, inputs);
        if (prevout.scriptPubKey.IsScriptHashOutput())
            n += prevout.scriptPubKey.CountP2SHSigOps(txin.scriptSig);
    }
    return n;
}

// The result refers into the map's stored transaction, so it is valid only while that entry of
// inputs lives.
const CTxOut& GetOutputFor(const CTxIn& input, const FetchedInputs& inputs)
{
    const auto it = inputs.find(input.prevout.hash);
    if (it == inputs.end())
        throw std::runtime_error("CTransaction::GetOutputFor() : prevout.hash not found");
    const CTransaction& txPrev = it->second.second;
    if (input.prevout.n >= txPrev.vout.size())
        throw std::runtime_error("CTransaction::GetOutputFor() : prevout.n out of range");
    return txPrev.vout[input.prevout.n];
}

CAmount SumInputValues(const CTransaction& tx, const FetchedInputs& inputs)
{
    if (tx.IsCoinbaseTx())
        return 0;
    // Unsigned, so a sum of out-of-range values wraps instead of being undefined; ConnectInputs
    // refuses such inputs anyway.
    uint64_t nResult = 0;
    for (const CTxIn& txin : tx.vin)
        nResult += static_cast<uint64_t>(GetOutputFor(txin, inputs).nValue);
    return static_cast<CAmount>(nResult);
}

CAmount MasternodeShareOf(int, CAmount nBlockValue)
{
    // Multiplying before dividing keeps the rounding loss below one unit: 7 gives 28 / 5 = 5,
    // where 7 / 5 * 4 would give 4.
    return nBlockValue * 4 / 5;
}

int GetSwiftlockDepth(const uint256& txid)
{
    int nVotes = 0;
    int64_t nTimeout = 0;
    // A lock that is known but has fewer votes than required gives no depth, the same as no lock.
    if (g_mixingServices.Get().FindTransactionLock(txid, nVotes, nTimeout) &&
        nVotes >= SWIFTLOCK_SIGNATURES_REQUIRED)
        return nSwiftlockDepth.load();
    return 0;
}

bool VerifyBlockSignature(const CBlock& block)
{
    if (!block.IsStakeBlock())
        return block.vchBlockSig.empty();
    if (block.vchBlockSig.empty())
        return false;
    OutputScriptType type;
    ScriptSolutions vSolutions;
    // The key is read from the coinstake's second output, so only a script matched as a plain
    // public key will do; a stake paying there to any other script type fails the test.
    if (!MatchScriptTemplate(block.vtx[1].vout[1].scriptPubKey, type, vSolutions))
        return false;
    if (type != OutputPubKey)
        return false;
    const CPubKey key(vSolutions[0]);
    if (!key.IsValid())
        return false;
    return key.Verify(block.GetHash(), block.vchBlockSig);
}

// Walks the script byte by byte without running it. At the top of each round pc is at most nSize,
// which keeps the unsigned subtractions nSize - pc from wrapping.
bool ExtractScriptAddressKeys(const CScript& script, std::vector<uint160>& vKeys)
{
    const size_t nBefore = vKeys.size();
    const unsigned char* p = script.data();
    const size_t nSize = script.size();
    size_t pc = 0;
    while (pc < nSize) {
        const unsigned int opcode = p[pc++];
        // Opcodes up to OP_PUSHDATA4 push data; those above it carry none and are stepped over.
        if (opcode > OP_PUSHDATA4)
            continue;
        size_t nLenBytes = 0;
        if (opcode == OP_PUSHDATA1)
            nLenBytes = 1;
        else if (opcode == OP_PUSHDATA2)
            nLenBytes = 2;
        else if (opcode == OP_PUSHDATA4)
            nLenBytes = 4;
        // Below OP_PUSHDATA1 the opcode is itself the length: opcode 20 pushes the next 20 bytes.
        // The three larger forms replace this value with the one read below.
        uint64_t nLen = opcode;
        if (nLenBytes > 0) {
            // A length that runs past the end is skipped; the walk goes on after the opcode.
            if (nSize - pc < nLenBytes)
                continue;
            nLen = 0;
            // Little-endian, least significant byte first: after OP_PUSHDATA2 the bytes 0x2c 0x01
            // give 44 + 256 = 300.
            for (size_t i = 0; i < nLenBytes; i++)
                nLen |= uint64_t{p[pc + i]} << (8 * i);
            pc += nLenBytes;
        }
        // Data that runs past the end is skipped; the walk goes on after its length.
        if (nSize - pc < nLen)
            continue;
        const unsigned char* pdata = p + pc;
        pc += nLen;
        if (nLen < 8)
            continue;
        // A 20-byte item, such as the hash in a pay-to-public-key-hash script, is its own key,
        // while a 33-byte public key is hashed down to 20 bytes.
        if (nLen <= 20) {
            uint160 key;
            std::memcpy(key.begin(), pdata, nLen);
            vKeys.push_back(key);
        } else {
            vKeys.push_back(Sha256Ripemd160Bytes(pdata, nLen));
        }
    }
    // Compared with the starting size, not with zero, because vKeys may already hold keys of other
    // scripts. Items shorter than 8 bytes add no key, so a script with only those also ends up
    // here.
    if (vKeys.size() == nBefore)
        vKeys.push_back(Sha256Ripemd160Bytes(p, nSize));
    return !vKeys.empty();
}
