// Pool keys borrowed for a transaction being built: kept on commit, given back otherwise. Each
// object is used by one thread; the wallet's pool takes its cs_wallet.
#pragma once

#include "key/pubkey.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CWallet;

// A pool key borrowed for a transaction being built: kept on commit, given back otherwise.
class CReserveKey
{
public:
    explicit CReserveKey(CWallet* pwalletIn) : pwallet(pwalletIn), nIndex(-1) {}
    ~CReserveKey() { GiveBack(); }
    CReserveKey(const CReserveKey&) = delete;
    CReserveKey& operator=(const CReserveKey&) = delete;

    [[nodiscard]] bool GetReservedKey(CPubKey& pubkey);
    void Keep();
    void GiveBack();

protected:
    CWallet* pwallet;
    int64_t nIndex;
    CPubKey vchPubKey;
};

// Pool keys borrowed together for one transaction of many outputs: the pool is topped up once for
// all of them, and on commit they leave the file in one database transaction; given back
// otherwise.
class CReserveKeys
{
public:
    explicit CReserveKeys(CWallet* pwalletIn) : pwallet(pwalletIn) {}
    ~CReserveKeys() { GiveBack(); }
    CReserveKeys(const CReserveKeys&) = delete;
    CReserveKeys& operator=(const CReserveKeys&) = delete;

    // nCount more keys, oldest pool entries first; where the pool runs out the default key
    // stands in, as for one reserved key. False when no key at all can be had for one of them
    // (those reserved stay so until kept or given back).
    [[nodiscard]] bool GetReservedKeys(size_t nCount, std::vector<CPubKey>& vRet);
    void Keep();
    void GiveBack();

private:
    CWallet* pwallet;
    std::vector<int64_t> vIndexes;
};
