// Accounting entries ("acentry" records): amounts moved between the wallet's accounts without a
// transaction, with the order position they share with wallet transactions. Plain values; the
// wallet guards its list of them with cs_wallet, and nLastAccountMoveNumber changes only under
// cs_wallet or while the wallet file loads.
#pragma once

#include "util/serialize.h"
#include "util/streams.h"
#include "wallet/walletrecords.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

typedef std::map<std::string, std::string> WalletValueMap;

// The highest entry number given out or seen while loading.
extern std::atomic<uint64_t> nLastAccountMoveNumber;

// Puts the order position into the value map as "n" (decimal text); nothing for -1.
void PutOrderPosition(int64_t nOrderPos, WalletValueMap& mapValue);
// The order position held as "n": -1 when absent; else its text read as a signed decimal number
// (leading white space and a sign allowed, reading stops at the first other character, 0 when no
// digit comes first). The map keeps "n".
void TakeOrderPosition(int64_t& nOrderPos, const WalletValueMap& mapValue);

class CAccountMove
{
public:
    // Stored in the record key, not in the value.
    std::string strAccount;
    int64_t nCreditDebit;
    int64_t nTime;
    std::string strOtherAccount;
    // Never holds a NUL byte: the stored comment field continues after one with the value map.
    std::string strComment;
    WalletValueMap mapValue;
    // -1 = no position yet.
    int64_t nOrderPos;
    // From the record key; set when the entry is read back.
    uint64_t nEntryNo;
    // Bytes after the value map that this version does not interpret, kept as they came.
    std::vector<unsigned char> vchExtra;

    CAccountMove() { SetNull(); }

    void SetNull()
    {
        strAccount.clear();
        nCreditDebit = 0;
        nTime = 0;
        strOtherAccount.clear();
        strComment.clear();
        mapValue.clear();
        nOrderPos = -1;
        nEntryNo = 0;
        vchExtra.clear();
    }

    // The comment field as stored: the comment, and when there are value-map items (the order
    // position included) or extra bytes, a NUL, the value map and the extra bytes.
    [[nodiscard]] std::string StoredCommentField(int nType, int nVersion) const;
    // Splits a stored comment field back into comment, value map, extra bytes and position.
    // Throws the stream's failure for a malformed map.
    void SetFromStoredCommentField(const std::string& strField, int nType, int nVersion);

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        walletrecords_detail::WriteRecordVersion(s);
        s << nCreditDebit << nTime << strOtherAccount
          << StoredCommentField(s.GetType(), s.GetVersion());
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        walletrecords_detail::SkipRecordVersion(s);
        std::string strField;
        s >> nCreditDebit >> nTime >> strOtherAccount >> strField;
        SetFromStoredCommentField(strField, s.GetType(), s.GetVersion());
    }
};
