// The address book, the default key and the recording of account moves.
#include "wallet/wallet.h"

#include "chain/base58check.h"

// Sets the label in memory first, notifies once that lock scope has ended, then writes the record.
// A wallet without a file returns false although its label is set.
bool CWallet::SetAddressLabel(const CTxDestination& address, const std::string& strName)
{
    bool fUpdated = false;
    {
        LOCK(cs_wallet);
        // Asked before the assignment below, which creates a missing entry and would make a new
        // address look like an update.
        fUpdated = mapAddressBook.count(address) != 0;
        mapAddressBook[address] = strName;
    }
    NotifyAddressBookChanged(this, address, strName,
                             GetDestinationOwnership(*this, address) != OwnershipNone,
                             fUpdated ? CT_UPDATED : CT_NEW);
    if (!fFileBacked)
        return false;
    const std::string strAddress = CBase58Address(address).ToString();
    LOCK(cs_wallet);
    if (pwalletdbSend)
        return pwalletdbSend->StoreLabel(strAddress, strName);
    CWalletDB walletdb(strWalletFile, "r+");
    return walletdb.StoreLabel(strAddress, strName);
}

bool CWallet::RemoveAddressLabel(const CTxDestination& address)
{
    {
        LOCK(cs_wallet);
        mapAddressBook.erase(address);
    }
    NotifyAddressBookChanged(this, address, "",
                             GetDestinationOwnership(*this, address) != OwnershipNone, CT_DELETED);
    if (!fFileBacked)
        return false;
    CWalletDB walletdb(strWalletFile, "r+");
    return walletdb.EraseLabel(CBase58Address(address).ToString());
}

// The file comes first: when its write fails, the key in memory stays as it was.
bool CWallet::ChangeDefaultKey(const CPubKey& vchPubKey)
{
    if (fFileBacked) {
        CWalletDB walletdb(strWalletFile, "r+");
        if (!walletdb.StoreDefaultKey(vchPubKey))
            return false;
    }
    vchDefaultKey = vchPubKey;
    return true;
}

bool CWallet::RecordAccountMove(const CAccountMove& acentry, CWalletDB& walletdb)
{
    if (!walletdb.StoreAccountMove(acentry))
        return false;
    LOCK(cs_wallet);
    listAccountMoves.push_back(acentry);
    CAccountMove& entry = listAccountMoves.back();
    // The ordered map points at the list's own element, not at the caller's entry, so that element
    // must keep its address as long as the map refers to it.
    mapOrderedTx.insert(std::make_pair(entry.nOrderPos, TxPair(nullptr, &entry)));
    return true;
}
