// The wallet's address book: the labels of addresses, the default key and the recording of
// account moves, each kept in memory under the wallet's cs_wallet and in the wallet file.
#pragma once

#include "wallet/wallet.h"

#include <string>

class CWalletAddressBook
{
public:
    explicit CWalletAddressBook(CWallet& walletIn) : wallet(walletIn) {}
    CWalletAddressBook(const CWalletAddressBook&) = delete;
    CWalletAddressBook& operator=(const CWalletAddressBook&) = delete;

    // False when the wallet has no file or the record could not be written (memory changes
    // either way).
    bool SetAddressLabel(const CTxDestination& address, const std::string& strName);
    bool RemoveAddressLabel(const CTxDestination& address);
    bool ChangeDefaultKey(const CPubKey& vchPubKey);
    bool RecordAccountMove(const CAccountMove& acentry, CWalletDB& walletdb);

private:
    CWallet& wallet;
};
