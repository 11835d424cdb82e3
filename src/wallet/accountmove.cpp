/*
 * Packs an account move's comment, value map, order position and extra bytes into the one string
 * its record stores, and unpacks them again. Packing puts the position into a copy of the map as
 * "n"; unpacking reads it into nOrderPos and takes "n" out of the map. Both directions need the
 * same stream type and version.
 */
#include "wallet/accountmove.h"

#include <cstdlib>

std::atomic<uint64_t> nLastAccountMoveNumber{0};

void PutOrderPosition(int64_t nOrderPos, WalletValueMap& mapValue)
{
    if (nOrderPos == -1)
        return;
    mapValue["n"] = std::to_string(nOrderPos);
}

void TakeOrderPosition(int64_t& nOrderPos, const WalletValueMap& mapValue)
{
    const auto it = mapValue.find("n");
    if (it == mapValue.end()) {
        nOrderPos = -1;
        return;
    }
    nOrderPos = std::strtoll(it->second.c_str(), nullptr, 10);
}

std::string CAccountMove::StoredCommentField(int nType, int nVersion) const
{
    // The object stays as it is: the position travels in a copy of the map.
    WalletValueMap mapStored = mapValue;
    PutOrderPosition(nOrderPos, mapStored);
    std::string strField = strComment;
    // Comment "rent", position 7 and an empty map give "rent", a NUL and a map with the single
    // item "n" = "7".
    if (!mapStored.empty() || !vchExtra.empty()) {
        CDataStream ss(nType, nVersion);
        const char chSeparator = '\0';
        ss.write(&chSeparator, 1);
        ss << mapStored;
        if (!vchExtra.empty())
            ss.write(reinterpret_cast<const char*>(vchExtra.data()), vchExtra.size());
        strField += ss.UnreadString();
    }
    return strField;
}

void CAccountMove::SetFromStoredCommentField(const std::string& strField, int nType, int nVersion)
{
    mapValue.clear();
    vchExtra.clear();
    const size_t nSepPos = strField.find('\0');
    if (nSepPos == std::string::npos) {
        strComment = strField;
        nOrderPos = -1;
        return;
    }
    CDataStream ss(strField.begin() + nSepPos + 1, strField.end(), nType, nVersion);
    ss >> mapValue;
    // The map's own count tells where it ends, so what remains unread is the extra bytes.
    vchExtra.assign(ss.begin(), ss.end());
    TakeOrderPosition(nOrderPos, mapValue);
    mapValue.erase("n");
    strComment = strField.substr(0, nSepPos);
}
