// The address book, the default key and the recording of account moves.
#include "wallet/walletaddressbook.h"

#include "chain/base58check.h"

bool CWalletAddressBook::SetAddressLabel(const CTxDestination& address, const std::string& strName)
{
    bool fUpdated = false;
    {
        LOCK(wallet.cs_wallet);
        // The count is read before the assignment because operator[] inserts a missing address,
        // after which each label would look like an update.
        fUpdated = wallet.mapAddressBook.count(address) != 0;
        wallet.mapAddressBook[address] = strName;
    }
    // Sent once the block above has released cs_wallet, and before the file is touched, so
    // listeners hear of the change even if the write fails.
    wallet.NotifyAddressBookChanged(&wallet, address, strName,
                                    GetDestinationOwnership(wallet, address) != OwnershipNone,
                                    fUpdated ? CT_UPDATED : CT_NEW);
    if (!wallet.fFileBacked)
        return false;
    const std::string strAddress = CBase58Address(address).ToString();
    LOCK(wallet.cs_wallet);
    // A database handle already held in pwalletdbSend is reused under the lock; otherwise a handle
    // is opened just for this write.
    if (wallet.pwalletdbSend)
        return wallet.pwalletdbSend->StoreLabel(strAddress, strName);
    CWalletDB walletdb(wallet.strWalletFile, "r+");
    return walletdb.StoreLabel(strAddress, strName);
}

bool CWalletAddressBook::RemoveAddressLabel(const CTxDestination& address)
{
    {
        LOCK(wallet.cs_wallet);
        wallet.mapAddressBook.erase(address);
    }
    wallet.NotifyAddressBookChanged(&wallet, address, "",
                                    GetDestinationOwnership(wallet, address) != OwnershipNone,
                                    CT_DELETED);
    if (!wallet.fFileBacked)
        return false;
    CWalletDB walletdb(wallet.strWalletFile, "r+");
    return walletdb.EraseLabel(CBase58Address(address).ToString());
}

bool CWalletAddressBook::ChangeDefaultKey(const CPubKey& vchPubKey)
{
    // The file is written first, so a failed write leaves the old key in memory. Without a file
    // the change is memory-only and still succeeds.
    if (wallet.fFileBacked) {
        CWalletDB walletdb(wallet.strWalletFile, "r+");
        if (!walletdb.StoreDefaultKey(vchPubKey))
            return false;
    }
    wallet.vchDefaultKey = vchPubKey;
    return true;
}

bool CWalletAddressBook::RecordAccountMove(const CAccountMove& acentry, CWalletDB& walletdb)
{
    // A failed write returns before the list or the map changes.
    if (!walletdb.StoreAccountMove(acentry))
        return false;
    LOCK(wallet.cs_wallet);
    wallet.listAccountMoves.push_back(acentry);
    // The map points at the stored copy, not at the caller's acentry, so that copy must stay in
    // place while the map refers to it.
    CAccountMove& entry = wallet.listAccountMoves.back();
    wallet.mapOrderedTx.insert(std::make_pair(entry.nOrderPos, CWallet::TxPair(nullptr, &entry)));
    return true;
}
