/*
 * Computes the id, byte length and output total of a transaction, tests outputs for dust, and
 * renders the parts as text. The id is hashed from what the header's Serialize writes, while
 * SerializedSize adds up the same layout by hand, so a change to the layout has to be made in
 * both. Nothing is cached: a result reflects the fields as they are at the call.
 */
#include "primitives/transaction.h"

#include <stdexcept>

#include "crypto/hashingstream.h"
#include "util/amount.h"
#include "util/clientversion.h"
#include "util/format.h"
#include "util/serialize.h"
#include "util/streams.h"
#include "util/strencodings.h"
#include "util/timedata.h"

namespace {

// A script is written as a compact-size length and then its bytes, so 25 bytes take 1 + 25 = 26.
uint32_t ScriptFieldLength(const CScript& script)
{
    return GetSizeOfCompactSize(script.size()) + static_cast<uint32_t>(script.size());
}

}  // namespace

std::string COutPoint::ToString() const
{
    return FormatString("COutPoint(%s, %u)", hash.ToString().substr(0, 10), n);
}

std::string COutPoint::ToShortString() const
{
    return FormatString("%s-%u", hash.ToString(), n);
}

std::string CTxIn::ToString() const
{
    std::string str = "CTxIn(";
    str += prevout.ToString();
    // With a null prevout the script is free-form data, not a proof of spending, so it is shown
    // whole as hex.
    if (prevout.IsNull()) {
        str += FormatString(", coinbase %s", EncodeHex(scriptSig.begin(), scriptSig.end()));
    } else {
        str += FormatString(", scriptSig=%s", scriptSig.ToString().substr(0, 24));
    }
    if (nSequence != 0xFFFFFFFF) {
        str += FormatString(", nSequence=%u", nSequence);
    }
    str += ")";
    return str;
}

// With a 25-byte script, size is 34 and the divisor 3 * 182 = 546: 54599 is dust, while 54600
// gives exactly 100000 and is not. A negative value counts as dust.
bool CTxOut::IsDustOutput() const
{
    const int64_t size = 8 + ScriptFieldLength(scriptPubKey);
    // Values above 92 million coins wrap here as they always have; no valid amount gets there.
    const int64_t scaled = static_cast<int64_t>(static_cast<uint64_t>(nValue) * 1000);
    const int64_t q = scaled / (3 * (size + 148));
    return q < 100000;
}

std::string CTxOut::ToString() const
{
    // The SetNull form has value -1, so it is not empty and takes the long form below.
    if (IsEmpty()) {
        return "CTxOut(empty)";
    }
    return FormatString("CTxOut(nValue=%s, scriptPubKey=%s)", FormatCoinAmount(nValue),
                        scriptPubKey.ToString());
}

uint256 HashSerialized(const CTransaction& tx, int nType, int nVersion)
{
    CHashingStream ss(nType, nVersion);
    ss << tx;
    return ss.GetHash();
}

void CTransaction::SetNull()
{
    nVersion = CURRENT_VERSION;
    // Taken from the clock, so two cleared transactions can have different ids.
    nTime = static_cast<uint32_t>(GetPeerAdjustedTime());
    vin.clear();
    vout.clear();
    nLockTime = 0;
    nDoSScore = 0;
}

uint256 CTransaction::GetHash() const
{
    return HashSerialized(*this, SerTypeHash, ProtocolVersion);
}

uint32_t CTransaction::SerializedSize() const
{
    // Version, time and lock time take 4 bytes each. An input with an empty script adds 41 and an
    // output with a 25-byte script 34, so one of each gives 12 + 1 + 1 + 41 + 34 = 89.
    uint32_t size = 12 + GetSizeOfCompactSize(vin.size()) + GetSizeOfCompactSize(vout.size());
    for (const CTxIn& txin : vin) {
        size += 40 + ScriptFieldLength(txin.scriptSig);
    }
    for (const CTxOut& txout : vout) {
        size += 8 + ScriptFieldLength(txout.scriptPubKey);
    }
    return size;
}

int64_t CTransaction::GetValueOut() const
{
    // One unsigned comparison per test, so negative values fail too.
    const uint64_t maxValue = static_cast<uint64_t>(MAX_MONEY);
    int64_t nValueOut = 0;
    for (const CTxOut& txout : vout) {
        if (static_cast<uint64_t>(txout.nValue) > maxValue) {
            throw std::runtime_error("CTransaction::GetValueOut(): value out of range");
        }
        nValueOut += txout.nValue;
        // Checked after every addition, so the sum is at most MAX_MONEY before the next one; a
        // single check at the end could miss a sum that wrapped.
        if (static_cast<uint64_t>(nValueOut) > maxValue) {
            throw std::runtime_error("CTransaction::GetValueOut(): value out of range");
        }
    }
    return nValueOut;
}

std::string CTransaction::ToString() const
{
    std::string str = IsCoinbaseTx() ? "Coinbase" : IsCoinstakeTx() ? "Coinstake" : "CTransaction";
    str += FormatString("(hash=%s, nTime=%d, ver=%d, vin.size=%u, vout.size=%u, nLockTime=%d)\n",
                        GetHash().ToString(), nTime, nVersion, vin.size(), vout.size(), nLockTime);
    for (const CTxIn& txin : vin) {
        str += "    " + txin.ToString() + "\n";
    }
    for (const CTxOut& txout : vout) {
        str += "    " + txout.ToString() + "\n";
    }
    return str;
}
