/*
 * Puts one wallet object in front of thirteen parts: the constructor makes them, each with a
 * reference back to the wallet, and the forwarding methods hand their arguments to a single part.
 * Handled here are the wallet's setup, the debit, credit and change sums over a transaction, and
 * the entry points that fill the wallet on loading. Those sums find earlier outputs in mapWallet
 * under cs_wallet, while the rescan start is read from the chain under cs_main. The loading
 * methods write the maps and base key stores directly, bypassing the parts, and announce changes
 * of ownership or pool themselves.
 */
#include "wallet/wallet.h"

#include "chain/base58check.h"
#include "chain/pow.h"
#include "script/standard.h"
#include "util/logging.h"
#include "util/random.h"
#include "validation/policy.h"
#include "wallet/walletaddressbook.h"
#include "wallet/walletbalance.h"
#include "wallet/walletcrypter.h"
#include "wallet/walletkeypool.h"
#include "wallet/walletkeystore.h"
#include "wallet/walletload.h"
#include "wallet/walletmixer.h"
#include "wallet/walletoutputs.h"
#include "wallet/walletrescanner.h"
#include "wallet/walletspender.h"
#include "wallet/walletstaker.h"
#include "wallet/walletstatus.h"
#include "wallet/walletstealth.h"
#include "wallet/walletsyncer.h"

#include <algorithm>
#include <stdexcept>

// These flags are global, so all wallets in the process share them. Being atomic, they can be read
// without holding cs_wallet.
std::atomic<bool> fMasternodeMode{false};
// A wallet unlocked for staking is no longer locked, so a lock test alone would let it send;
// sending code has to test this flag as well, as SendStealthMoney does.
std::atomic<bool> fStakingOnlyUnlock{false};

// Ranks an output by its value. Larger outputs get the negated number of whole coins, so in
// ascending order the biggest come first: 250 coins give -250 and 1.5 coins give -1, as the
// division drops the fraction. The denomination test has to come first, so that a denomination
// below one coin ranks 10000 and not 50000. The index i must be valid for tx->vout.
int32_t CSpendableOutput::Priority() const
{
    const int64_t nValue = tx->vout[i].nValue;
    if (IsDenominationValue(nValue))
        return 10000;
    if (nValue < COIN_UNITS)
        return 50000;
    return -static_cast<int32_t>(nValue / COIN_UNITS);
}

// Members are initialized in the order of their declaration in the class, whatever the order
// written here. Each part receives a wallet that is still being built, so its constructor may keep
// the reference but must not rely on parts declared after it.
CWallet::CWallet()
    : pchain(&NodeChainView()),
      addressbook(std::make_unique<CWalletAddressBook>(*this)),
      balance(std::make_unique<CWalletBalance>(*this)),
      crypter(std::make_unique<CWalletCrypter>(*this)),
      keypool(std::make_unique<CWalletKeyPool>(*this)),
      keystore(std::make_unique<CWalletKeyStore>(*this)),
      mixer(std::make_unique<CWalletMixer>(*this)),
      outputs(std::make_unique<CWalletOutputs>(*this)),
      rescanner(std::make_unique<CWalletRescanner>(*this)),
      spender(std::make_unique<CWalletSpender>(*this)),
      staker(std::make_unique<CWalletStaker>(*this)),
      status(std::make_unique<CWalletStatus>(*this)),
      stealth(std::make_unique<CWalletStealth>(*this)),
      syncer(std::make_unique<CWalletSyncer>(*this))
{
}

// Delegates first, so the parts already exist when the wallet becomes file-backed; a part's
// constructor cannot yet see the file name. Both fields are set together, because code that finds
// fFileBacked true goes on to open strWalletFile.
CWallet::CWallet(const std::string& strWalletFileIn) : CWallet()
{
    fFileBacked = true;
    strWalletFile = strWalletFileIn;
}

// The body of a destructor runs before the members are destroyed, so listeners are cut off while
// the wallet is still whole and hear nothing from the teardown of its parts.
CWallet::~CWallet()
{
    NotifyWatchonlyChanged.disconnect_all_slots();
    ShowProgress.disconnect_all_slots();
    NotifyTransactionChanged.disconnect_all_slots();
    NotifyAddressBookChanged.disconnect_all_slots();
}

// fFirstRun gets a value before the early return, so the caller can read it in either case. A
// wallet without a file has nothing to load and reports success with fFirstRun false.
WalletLoadResult CWallet::LoadWallet(bool& fFirstRun)
{
    fFirstRun = false;
    if (!fFileBacked)
        return WALLET_LOAD_OK;
    return LoadWalletFile(*this, strWalletFile, fFirstRun);
}

// Works on the wallet file only; a wallet without one returns success at once.
WalletLoadResult CWallet::EraseAllTransactions()
{
    if (!fFileBacked)
        return WALLET_LOAD_OK;
    return EraseAllWalletTransactions(*this, strWalletFile);
}

// Gives a new wallet its default key: entropy is added first, then a pool key is taken, made the
// default and entered in the address book. When the pool yields no key, the result is still true
// and no default key is set, so success does not prove that there is one. strError is written only
// when false is returned.
bool CWallet::SetUpFirstRun(std::string& strError)
{
    RandAddSeed();
    CPubKey newDefaultKey;
    if (!TakeKeyFromPool(newDefaultKey))
        return true;
    if (!ChangeDefaultKey(newDefaultKey)) {
        strError = "Cannot write default address";
        return false;
    }
    // Reads the member vchDefaultKey and not the local key, so it has to follow the successful
    // ChangeDefaultKey. The entry also matters to IsChange, which takes an own address missing
    // from the address book for change.
    if (!SetAddressLabel(CTxDestination(vchDefaultKey.GetKeyId()), "")) {
        strError = "Cannot write default address";
        return false;
    }
    return true;
}

// Chooses where a rescan begins. The genesis entry is the fallback for a forced full rescan, for a
// wallet without a file and for a file from which no locator can be read; otherwise the stored
// locator is looked up in the chain. cs_main is held throughout, since the returned entry belongs
// to the chain.
const CBlockIndexEntry* CWallet::RescanStartEntry(bool fRescanAll)
{
    LOCK(cs_main);
    if (fRescanAll || !fFileBacked)
        return Chain().GenesisEntry();
    CBlockLocator locator;
    bool fRead = false;
    {
        // The inner block closes the database handle as soon as the locator is read, before the
        // chain is searched.
        CWalletDB walletdb(strWalletFile, "r+");
        fRead = walletdb.LoadBestBlockLocator(locator);
    }
    return fRead ? Chain().FirstKnownEntry(locator) : Chain().GenesisEntry();
}

// ---- Key store operations ----

bool CWallet::AddKeyWithPubKey(const CSecretKey& key, const CPubKey& pubkey)
{
    // Path for keys added while the wallet is in use. LoadKey goes straight to CCryptoKeyStore
    // instead, without passing through this part.
    return keystore->AddKeyWithPubKey(key, pubkey);
}

bool CWallet::AddEncryptedKey(const CPubKey& vchPubKey,
                              const std::vector<unsigned char>& vchCryptedSecret)
{
    return keystore->AddEncryptedKey(vchPubKey, vchCryptedSecret);
}

bool CWallet::AddCScript(const CScript& redeemScript)
{
    return keystore->AddCScript(redeemScript);
}

// Goes through the key store part, whereas LoadWatchScript calls the base class directly for
// scripts that come from the wallet file.
bool CWallet::AddWatchScript(const CScript& dest)
{
    return keystore->AddWatchScript(dest);
}

bool CWallet::RemoveWatchScript(const CScript& dest)
{
    return keystore->RemoveWatchScript(dest);
}

CPubKey CWallet::GenerateNewKey()
{
    return keystore->GenerateNewKey();
}

void CWallet::CollectKeyCreationTimes(std::map<CKeyID, int64_t>& mapKeyBirth) const
{
    keystore->CollectKeyCreationTimes(mapKeyBirth);
}

bool CWallet::RaiseMinVersion(int nVersion, CWalletDB* pwalletdbIn, bool fExplicit)
{
    return keystore->RaiseMinVersion(nVersion, pwalletdbIn, fExplicit);
}

bool CWallet::RaiseMaxVersion(int nVersion)
{
    return keystore->RaiseMaxVersion(nVersion);
}

// ---- Key pool ----

bool CWallet::NewKeyPool()
{
    return keypool->NewKeyPool();
}

bool CWallet::TopUpKeyPool(unsigned int nSize)
{
    return keypool->TopUpKeyPool(nSize);
}

// Starts a loan: the index set here identifies the key until KeepKey takes it for good or
// ReturnKey gives it back. CReserveKey wraps this cycle and gives the key back in its destructor,
// so a caller using the index directly must close the loan on each path itself.
void CWallet::ReserveKeyFromKeyPool(int64_t& nIndex, CKeyPoolEntry& entry)
{
    keypool->ReserveKeyFromKeyPool(nIndex, entry);
}

// The form for many keys: each pair in vRet joins a pool index to its entry, and the indexes are
// what KeepKeys later needs. CReserveKeys wraps this cycle as CReserveKey does for one key.
void CWallet::ReserveKeysFromKeyPool(size_t nCount,
                                     std::vector<std::pair<int64_t, CKeyPoolEntry>>& vRet)
{
    keypool->ReserveKeysFromKeyPool(nCount, vRet);
}

void CWallet::KeepKey(int64_t nIndex)
{
    keypool->KeepKey(nIndex);
}

void CWallet::KeepKeys(const std::vector<int64_t>& vIndexes)
{
    keypool->KeepKeys(vIndexes);
}

// Ends a loan without using the key. It must not follow KeepKey for the same index, as a key
// already used in a transaction would then be offered again.
void CWallet::ReturnKey(int64_t nIndex)
{
    keypool->ReturnKey(nIndex);
}

// No index comes back, so the caller has nothing to return later: the key counts as taken. For a
// key that may turn out not to be needed, reserve one instead.
bool CWallet::TakeKeyFromPool(CPubKey& key)
{
    return keypool->TakeKeyFromPool(key);
}

bool CWallet::TakeLabelledKeyFromPool(const std::string& strLabel, CPubKey& key)
{
    return keypool->TakeLabelledKeyFromPool(strLabel, key);
}

int64_t CWallet::OldestPoolKeyTime()
{
    return keypool->OldestPoolKeyTime();
}

void CWallet::GetAllReserveKeyHashes(std::set<CKeyID>& setAddress) const
{
    keypool->GetAllReserveKeyHashes(setAddress);
}

int64_t CWallet::AddReserveKey(const CKeyPoolEntry& entry)
{
    return keypool->AddReserveKey(entry);
}

int64_t CWallet::ConfiguredPoolSize()
{
    // Called on the class and not through the keypool member, because the configured size does not
    // depend on a particular wallet's pool.
    return CWalletKeyPool::ConfiguredPoolSize();
}

// ---- Encryption ----

bool CWallet::EncryptWithPassphrase(const SecretString& strWalletPassphrase)
{
    return crypter->EncryptWithPassphrase(strWalletPassphrase);
}

bool CWallet::Unlock(const SecretString& strWalletPassphrase, bool fMixingOnly)
{
    return crypter->Unlock(strWalletPassphrase, fMixingOnly);
}

bool CWallet::Lock()
{
    return crypter->Lock();
}

bool CWallet::ChangePassphrase(const SecretString& strOldWalletPassphrase,
                               const SecretString& strNewWalletPassphrase)
{
    return crypter->ChangePassphrase(strOldWalletPassphrase, strNewWalletPassphrase);
}

// ---- Address book, default key, account moves ----

bool CWallet::SetAddressLabel(const CTxDestination& address, const std::string& strName)
{
    return addressbook->SetAddressLabel(address, strName);
}

// Affects amounts as well as labels: once its entry is gone from mapAddressBook, an own address is
// treated as change by IsChange, and GetChange adds up its outputs.
bool CWallet::RemoveAddressLabel(const CTxDestination& address)
{
    return addressbook->RemoveAddressLabel(address);
}

bool CWallet::ChangeDefaultKey(const CPubKey& vchPubKey)
{
    return addressbook->ChangeDefaultKey(vchPubKey);
}

// Uses the database handle of the caller, so the record can be part of a database transaction the
// caller has begun on it.
bool CWallet::RecordAccountMove(const CAccountMove& acentry, CWalletDB& walletdb)
{
    return addressbook->RecordAccountMove(acentry, walletdb);
}

// ---- Adding and syncing transactions ----

bool CWallet::AddToWallet(const CWalletTx& wtxIn, bool fFromLoadWallet)
{
    return syncer->AddToWallet(wtxIn, fFromLoadWallet);
}

bool CWallet::AddIfMine(const CTransaction& tx, const CBlock* pblock, bool fUpdate)
{
    return syncer->AddIfMine(tx, pblock, fUpdate);
}

void CWallet::SyncTransaction(const CTransaction& tx, const CBlock* pblock, bool fConnect)
{
    syncer->SyncTransaction(tx, pblock, fConnect);
}

void CWallet::EraseFromWallet(const uint256& hash)
{
    syncer->EraseFromWallet(hash);
}

void CWallet::SetBestChain(const CBlockLocator& loc)
{
    syncer->SetBestChain(loc);
}

bool CWallet::UpdatedTransaction(const uint256& hashTx)
{
    return syncer->UpdatedTransaction(hashTx);
}

void CWallet::ReleaseStakeInputs(const CTransaction& tx)
{
    syncer->ReleaseStakeInputs(tx);
}

int64_t CWallet::NextOrderPosition(CWalletDB* pwalletdb)
{
    return syncer->NextOrderPosition(pwalletdb);
}

void CWallet::AddSpends(const uint256& wtxid)
{
    syncer->AddSpends(wtxid);
}

void CWallet::AddSpend(const COutPoint& outpoint, const uint256& wtxid)
{
    syncer->AddSpend(outpoint, wtxid);
}

// The multimap can hold several transaction ids under one outpoint, which is how rival spends of
// the same output appear. The pair marks a stretch of that map, so its iterators must still be
// valid when this is called.
void CWallet::SyncSpendMetadata(std::pair<std::multimap<COutPoint, uint256>::iterator,
                                          std::multimap<COutPoint, uint256>::iterator>
                                    range)
{
    syncer->SyncSpendMetadata(range);
}

std::set<uint256> CWallet::ConflictingTxids(const uint256& txid) const
{
    return syncer->ConflictingTxids(txid);
}

void CWallet::InvalidateCaches()
{
    syncer->InvalidateCaches();
}

// The start entry can come from RescanStartEntry, which picks either the genesis entry or the
// point recorded in the wallet file.
int CWallet::RescanBlocks(const CBlockIndexEntry* pindexStart, bool fUpdate)
{
    return rescanner->RescanBlocks(pindexStart, fUpdate);
}

void CWallet::ReacceptWalletTransactions()
{
    rescanner->ReacceptWalletTransactions();
}

void CWallet::FixSpentCoins(int& nMismatchFound, int64_t& nBalanceInQuestion, bool fCheckOnly)
{
    rescanner->FixSpentCoins(nMismatchFound, nBalanceInQuestion, fCheckOnly);
}

void CWallet::ResendWalletTransactions(bool fForce)
{
    rescanner->ResendWalletTransactions(fForce);
}

void CWallet::Inventory(const uint256& hash)
{
    rescanner->Inventory(hash);
}

std::vector<std::pair<int64_t, uint32_t>> CWallet::KeptSendTierValues(bool fSwift,
                                                                      unsigned nTier) const
{
    return spender->KeptSendTierValues(fSwift, nTier);
}

bool CWallet::SelectInputs(int64_t nTargetValue, uint32_t nSpendTime, CoinSet& setCoinsRet,
                           int64_t& nValueRet, const CCoinSelection* coinControl,
                           OutputFilter nFilter, bool useSwiftlock) const
{
    return spender->SelectInputs(nTargetValue, nSpendTime, setCoinsRet, nValueRet, coinControl,
                                 nFilter, useSwiftlock);
}

void CWallet::ListUnconfirmedChange(std::vector<CSpendableOutput>& vCoins,
                                    const CCoinSelection* coinControl, OutputFilter nFilter) const
{
    spender->ListUnconfirmedChange(vCoins, coinControl, nFilter);
}

// vCoins is taken by value, so the selection may reorder or shrink its list without touching the
// caller's. The copy is then moved on to the spender, which saves a second one; vCoins must not be
// read after that.
bool CWallet::SelectCoins(int64_t nTargetValue, uint32_t nSpendTime, int nConfMine, int nConfTheirs,
                          std::vector<CSpendableOutput> vCoins, CoinSet& setCoinsRet,
                          int64_t& nValueRet) const
{
    return spender->SelectCoins(nTargetValue, nSpendTime, nConfMine, nConfTheirs, std::move(vCoins),
                                setCoinsRet, nValueRet);
}

// The change key is borrowed through reservekey and not yet used up. The caller must keep that
// object alive and pass the same one to CommitTransaction; dropping it earlier gives the key back
// to the pool although wtxNew may pay to it.
bool CWallet::CreateTransaction(const std::vector<std::pair<CScript, int64_t>>& vecSend,
                                CWalletTx& wtxNew, CReserveKey& reservekey, int64_t& nFeeRet,
                                int32_t& nChangePosRet, std::string& strFailReason,
                                const CCoinSelection* coinControl, OutputFilter nFilter,
                                bool useSwiftlock)
{
    return spender->CreateTransaction(vecSend, wtxNew, reservekey, nFeeRet, nChangePosRet,
                                      strFailReason, coinControl, nFilter, useSwiftlock);
}

bool CWallet::CreateTransactionSingle(const CScript& scriptPubKey, int64_t nValue,
                                      const std::string& sNarr, CWalletTx& wtxNew,
                                      CReserveKey& reservekey, int64_t& nFeeRet,
                                      const CCoinSelection* coinControl)
{
    return spender->CreateTransactionSingle(scriptPubKey, nValue, sNarr, wtxNew, reservekey,
                                            nFeeRet, coinControl);
}

// Second half of a send: wtxNew and reservekey must be the pair that CreateTransaction filled. On
// false the caller still owns the reservation, which ends with its reservekey object.
bool CWallet::CommitTransaction(CWalletTx& wtxNew, CReserveKey& reservekey,
                                const std::string& strCommand)
{
    return spender->CommitTransaction(wtxNew, reservekey, strCommand);
}

std::string CWallet::SendMoney(const CScript& scriptPubKey, int64_t nValue,
                               const std::string& sNarr, CWalletTx& wtxNew)
{
    return spender->SendMoney(scriptPubKey, nValue, sNarr, wtxNew);
}

std::string CWallet::SendToDestination(const CTxDestination& address, int64_t nValue,
                                       const std::string& sNarr, CWalletTx& wtxNew)
{
    return spender->SendToDestination(address, nValue, sNarr, wtxNew);
}

void CWallet::ListStakeableOutputs(std::vector<CSpendableOutput>& vCoins, uint32_t nSpendTime) const
{
    staker->ListStakeableOutputs(vCoins, nSpendTime);
}

bool CWallet::SelectStakeCoins(int64_t nTargetValue, uint32_t nSpendTime, CoinSet& setCoinsRet,
                               int64_t& nValueRet) const
{
    return staker->SelectStakeCoins(nTargetValue, nSpendTime, setCoinsRet, nValueRet);
}

int64_t CWallet::ComputeStakeWeight() const
{
    return staker->ComputeStakeWeight();
}

// The parameter keystore hides the wallet's member of the same name, so the keys used here are
// those the caller passes in.
bool CWallet::CreateCoinStake(const CKeyStore& keystore, uint32_t nBits, int64_t nSearchInterval,
                              int64_t nFees, CTransaction& txNew, CSecretKey& key)
{
    return staker->CreateCoinStake(keystore, nBits, nSearchInterval, nFees, txNew, key);
}

bool CWallet::NewStealthAddress(std::string& sError, const std::string& sLabel,
                                CStealthAddress& sxAddr) const
{
    return stealth->NewStealthAddress(sError, sLabel, sxAddr);
}

bool CWallet::AddStealthAddress(CStealthAddress& sxAddr)
{
    return stealth->AddStealthAddress(sxAddr);
}

bool CWallet::UpdateStealthAddress(const std::string& addr, const std::string& label,
                                   bool addIfNotExist)
{
    return stealth->UpdateStealthAddress(addr, label, addIfNotExist);
}

void CWallet::CompleteStealthKeys()
{
    stealth->CompleteStealthKeys();
}

bool CWallet::FindStealthTransactions(const CTransaction& tx, WalletValueMap& mapNarr)
{
    return stealth->FindStealthTransactions(tx, mapNarr);
}

bool CWallet::SendStealthToDestination(const CStealthAddress& sxAddress, int64_t nValue,
                                       const std::string& sNarr, CWalletTx& wtxNew,
                                       std::string& sError, bool fAskFee)
{
    return stealth->SendStealthToDestination(sxAddress, nValue, sNarr, wtxNew, sError, fAskFee);
}

std::string CWallet::SendStealthMoney(const CScript& scriptPubKey, int64_t nValue,
                                      const std::vector<unsigned char>& vchEphemeral,
                                      const std::vector<unsigned char>& vchNarration,
                                      const std::string& sNarr, CWalletTx& wtxNew, bool fAskFee)
{
    return stealth->SendStealthMoney(scriptPubKey, nValue, vchEphemeral, vchNarration, sNarr,
                                     wtxNew, fAskFee);
}

bool CWallet::CreateStealthTransaction(const CScript& scriptPubKey, int64_t nValue,
                                       const std::vector<unsigned char>& vchEphemeral,
                                       const std::vector<unsigned char>& vchNarration,
                                       const std::string& sNarr, CWalletTx& wtxNew,
                                       CReserveKey& reservekey, int64_t& nFeeRet,
                                       const CCoinSelection* coinControl)
{
    return stealth->CreateStealthTransaction(scriptPubKey, nValue, vchEphemeral, vchNarration,
                                             sNarr, wtxNew, reservekey, nFeeRet, coinControl);
}

bool CWallet::IsDenominatedInput(const CTxIn& txin) const
{
    return mixer->IsDenominatedInput(txin);
}

int CWallet::GetInputVeilmixRounds(const CTxIn& txin) const
{
    return mixer->GetInputVeilmixRounds(txin);
}

// This overload takes a round count from the caller, while the one above starts from the input
// alone.
int CWallet::GetInputVeilmixRounds(const CTxIn& txin, int nRounds) const
{
    return mixer->GetInputVeilmixRounds(txin, nRounds);
}

int64_t CWallet::GetMixedBalance() const
{
    return mixer->GetMixedBalance();
}

int64_t CWallet::GetMixableBalance() const
{
    return mixer->GetMixableBalance();
}

int64_t CWallet::GetDenominationBalance(bool fUnconfirmed) const
{
    return mixer->GetDenominationBalance(fUnconfirmed);
}

int64_t CWallet::GetMixedBalanceByRounds() const
{
    return mixer->GetMixedBalanceByRounds();
}

double CWallet::AverageMixingRounds() const
{
    return mixer->AverageMixingRounds();
}

bool CWallet::OwnsCollateralInputs(bool fOnlyConfirmed) const
{
    return mixer->OwnsCollateralInputs(fOnlyConfirmed);
}

int CWallet::CountDenominatedOutputs(int64_t nAmount) const
{
    return mixer->CountDenominatedOutputs(nAmount);
}

bool CWallet::IsMixingSpent(const CWalletTx& wtx, const uint256& hashTx, unsigned int n) const
{
    return mixer->IsMixingSpent(wtx, hashTx, n);
}

bool CWallet::SelectDenominatedCoins(int nDenom, int64_t nValueMin, int64_t nValueMax,
                                     std::vector<CTxIn>& vCoinsRet,
                                     std::vector<CSpendableOutput>& vCoinsRet2, int64_t& nValueRet,
                                     int nRoundsMin, int nRoundsMax)
{
    return mixer->SelectDenominatedCoins(nDenom, nValueMin, nValueMax, vCoinsRet, vCoinsRet2,
                                         nValueRet, nRoundsMin, nRoundsMax);
}

bool CWallet::SelectCoinsForMixing(int64_t nValueMin, int64_t nValueMax,
                                   std::vector<CTxIn>& vCoinsRet, int64_t& nValueRet,
                                   int nRoundsMin, int nRoundsMax)
{
    return mixer->SelectCoinsForMixing(nValueMin, nValueMax, vCoinsRet, nValueRet, nRoundsMin,
                                       nRoundsMax);
}

bool CWallet::SelectCollateralCoin(std::vector<CTxIn>& vCoinsRet, int64_t& nValueRet)
{
    return mixer->SelectCollateralCoin(vCoinsRet, nValueRet);
}

bool CWallet::BuildCollateralTx(CTransaction& txCollateral, std::string& strReason)
{
    return mixer->BuildCollateralTx(txCollateral, strReason);
}

std::string CWallet::PrepareVeilmixDenominate(int nRoundsMin, int nRoundsMax)
{
    return mixer->PrepareVeilmixDenominate(nRoundsMin, nRoundsMax);
}

bool CWallet::ConvertList(const std::vector<CTxIn>& vCoins, std::vector<int64_t>& vecAmounts) const
{
    return mixer->ConvertList(vCoins, vecAmounts);
}

int64_t CWallet::GetTotalValue(const std::vector<CTxIn>& vCoins) const
{
    return mixer->GetTotalValue(vCoins);
}

// The result goes into the caller's own object, so it stays usable after the wallet entry changes
// or disappears, unlike the pointer from FindWalletTx.
bool CWallet::CopyWalletTx(const uint256& hash, CWalletTx& wtx) const
{
    return mixer->CopyWalletTx(hash, wtx);
}

// ---- Amounts ----

KeyOwnership CWallet::IsMineInput(const CTxIn& txin) const
{
    // An input names only the output it spends, so ownership is read from the earlier transaction
    // in mapWallet. A transaction the wallet does not hold gives OwnershipNone, and so does an
    // index past its end: with two outputs, n = 2 is refused before vout is read. The lock is kept
    // to the end because the iterator points into the map.
    LOCK(cs_wallet);
    auto it = mapWallet.find(txin.prevout.hash);
    if (it == mapWallet.end() || txin.prevout.n >= it->second.vout.size())
        return OwnershipNone;
    return IsMineOutput(it->second.vout[txin.prevout.n]);
}

// An input carries no amount, so the value comes from the output it spends. The filter is a bit
// mask over ownership kinds: the full value counts when at least one bit matches, and otherwise
// the result is 0, the same as for an unknown transaction or an index out of range.
int64_t CWallet::GetInputDebit(const CTxIn& txin, int filter) const
{
    LOCK(cs_wallet);
    auto it = mapWallet.find(txin.prevout.hash);
    if (it == mapWallet.end() || txin.prevout.n >= it->second.vout.size())
        return 0;
    const CTxOut& prevout = it->second.vout[txin.prevout.n];
    return (IsMineOutput(prevout) & filter) ? prevout.nValue : 0;
}

// The range test comes before the ownership test, so a bad amount throws even when the output
// belongs to somebody else. Callers must be ready for the exception.
int64_t CWallet::GetOutputCredit(const CTxOut& txout, int filter) const
{
    if (!InMoneyRange(txout.nValue))
        throw std::runtime_error("CWallet::GetCredit() : value out of range");
    return (IsMineOutput(txout) & filter) ? txout.nValue : 0;
}

// Change is inferred, not recorded: the output must be ours and its address absent from the
// address book. The transaction around it is not looked at, so a payment by others to an own
// address without an entry also counts as change.
bool CWallet::IsChange(const CTxOut& txout) const
{
    if (IsMineOutput(txout) == OwnershipNone)
        return false;
    CTxDestination address;
    // An own script from which no single address can be read cannot be looked up in the address
    // book, so it is taken for change.
    if (!ExtractScriptDestination(txout.scriptPubKey, address))
        return true;
    LOCK(cs_wallet);
    return mapAddressBook.count(address) == 0;
}

// The running total is tested after each addition, so the loop throws at the first sum out of
// range instead of adding further to it. Inputs that are not ours add 0 and do not disturb the
// sum.
int64_t CWallet::GetDebit(const CTransaction& tx, int filter) const
{
    int64_t nDebit = 0;
    for (const CTxIn& txin : tx.vin) {
        nDebit += GetInputDebit(txin, filter);
        if (!InMoneyRange(nDebit))
            throw std::runtime_error("CWallet::GetDebit() : value out of range");
    }
    return nDebit;
}

// GetOutputCredit has already tested the single amounts; the test here is for their sum, since
// several valid amounts can together exceed the range.
int64_t CWallet::GetCredit(const CTransaction& tx, int filter) const
{
    int64_t nCredit = 0;
    for (const CTxOut& txout : tx.vout) {
        nCredit += GetOutputCredit(txout, filter);
        if (!InMoneyRange(nCredit))
            throw std::runtime_error("CWallet::GetCredit() : value out of range");
    }
    return nCredit;
}

// Looks for one sufficient output and does not add them up: with nMinInputValue at 100, two own
// outputs of 60 give false and a single one of 100 gives true. Any kind of ownership counts, as
// there is no filter here.
bool CWallet::PaysWallet(const CTransaction& tx) const
{
    for (const CTxOut& txout : tx.vout) {
        if (IsMineOutput(txout) != OwnershipNone && txout.nValue >= nMinInputValue)
            return true;
    }
    return false;
}

// Each amount is tested before IsChange, so an invalid output throws even if it would not count;
// the second test guards the sum.
int64_t CWallet::GetChange(const CTransaction& tx) const
{
    int64_t nChange = 0;
    for (const CTxOut& txout : tx.vout) {
        if (!InMoneyRange(txout.nValue))
            throw std::runtime_error("CWallet::GetChange() : value out of range");
        if (!IsChange(txout))
            continue;
        nChange += txout.nValue;
        if (!InMoneyRange(nChange))
            throw std::runtime_error("CWallet::GetChange() : value out of range");
    }
    return nChange;
}

CWalletBalances CWallet::GetBalances() const
{
    return balance->GetBalances();
}

CMixingBalances CWallet::GetMixingBalances() const
{
    return balance->GetMixingBalances();
}

int64_t CWallet::GetBalance() const
{
    return balance->GetBalance();
}

// This getter and the similar ones below ask for the whole set of balances and keep one field.
// Code that shows several figures should call GetBalances once, which saves the repeated work and
// takes them all from the same answer.
int64_t CWallet::GetUnconfirmedBalance() const
{
    return GetBalances().nUnconfirmed;
}

int64_t CWallet::GetImmatureBalance() const
{
    return GetBalances().nImmature;
}

int64_t CWallet::GetStake() const
{
    return GetBalances().nStake;
}

int64_t CWallet::GetNewlyMinted() const
{
    return GetBalances().nNewlyMinted;
}

int64_t CWallet::GetWatchOnlyBalance() const
{
    return GetBalances().nWatchOnly;
}

int64_t CWallet::GetUnconfirmedWatchOnlyBalance() const
{
    return GetBalances().nUnconfirmedWatchOnly;
}

int64_t CWallet::GetWatchOnlyStake() const
{
    return GetBalances().nWatchOnlyStake;
}

int64_t CWallet::GetImmatureWatchOnlyBalance() const
{
    return GetBalances().nImmatureWatchOnly;
}

CWalletInfoFigures CWallet::ReadInfoFigures()
{
    return balance->ReadInfoFigures();
}

// Reports through its return value whether figuresRet was filled, so the figures must not be used
// after false. ReadInfoFigures has no such result to check.
bool CWallet::ReadKeptInfoFigures(CWalletInfoFigures& figuresRet) const
{
    return balance->ReadKeptInfoFigures(figuresRet);
}

bool CWallet::ReadKeptBalance(int64_t& nBalanceRet) const
{
    return balance->ReadKeptBalance(nBalanceRet);
}

std::map<CTxDestination, int64_t> CWallet::BalancesByAddress() const
{
    return balance->BalancesByAddress();
}

std::set<std::set<CTxDestination>> CWallet::GroupLinkedAddresses() const
{
    return balance->GroupLinkedAddresses();
}

void CWallet::ListSpendableOutputs(std::vector<CSpendableOutput>& vCoins, bool fOnlyConfirmed,
                                   const CCoinSelection* coinControl, OutputFilter nFilter,
                                   bool useSwiftlock) const
{
    outputs->ListSpendableOutputs(vCoins, fOnlyConfirmed, coinControl, nFilter, useSwiftlock);
}

void CWallet::ListMasternodeCollateralOutputs(std::vector<CSpendableOutput>& vCoins,
                                              bool fOnlyConfirmed,
                                              const CCoinSelection* coinControl,
                                              OutputFilter nFilter, bool useSwiftlock,
                                              bool fIncludeLocked) const
{
    outputs->ListMasternodeCollateralOutputs(vCoins, fOnlyConfirmed, coinControl, nFilter,
                                             useSwiftlock, fIncludeLocked);
}

void CWallet::AppendOwnOutputs(std::vector<CSpendableOutput>& vCoins, const uint256& hash,
                               const COwnUnspentTx& entry, int nDepth,
                               const CCoinSelection* coinControl, OutputFilter nFilter,
                               bool fIncludeLocked) const
{
    outputs->AppendOwnOutputs(vCoins, hash, entry, nDepth, coinControl, nFilter, fIncludeLocked);
}

bool CWallet::IsOutputLocked(const uint256& hash, unsigned int n) const
{
    return outputs->IsOutputLocked(hash, n);
}

void CWallet::LockOutput(const COutPoint& output)
{
    outputs->LockOutput(output);
}

void CWallet::UnlockOutput(const COutPoint& output)
{
    outputs->UnlockOutput(output);
}

void CWallet::LockedOutputs(std::vector<COutPoint>& vOutpts) const
{
    outputs->LockedOutputs(vOutpts);
}

bool CWallet::IsOutputSpent(const uint256& hash, unsigned int n) const
{
    return outputs->IsOutputSpent(hash, n);
}

// TxStatusLocked, ReadListFacts and ReadSendCoinFacts take a generation as an argument, so a
// caller going through many transactions can read it once here and use the same value for all.
uint64_t CWallet::CurrentStatusGeneration() const
{
    return status->CurrentStatusGeneration();
}

const CWalletTxStatus& CWallet::TxStatusLocked(const CWalletTx& wtx, uint64_t nGeneration) const
{
    return status->TxStatusLocked(wtx, nGeneration);
}

// For a single lookup: the caller supplies no generation. The result is a reference, so it must
// not be kept beyond the life of the status it refers to.
const CWalletTxStatus& CWallet::TxStatus(const CWalletTx& wtx) const
{
    return status->TxStatus(wtx);
}

void CWallet::ReadListFacts(COwnUnspentTx& entry, uint64_t nGeneration) const
{
    status->ReadListFacts(entry, nGeneration);
}

void CWallet::ReadSendCoinFacts(CSendCoin& coin, uint64_t nGeneration) const
{
    status->ReadSendCoinFacts(coin, nGeneration);
}

KeyOwnership CWallet::OutputOwnership(const CWalletTx& wtx, unsigned int i) const
{
    return status->OutputOwnership(wtx, i);
}

const COwnUnspentIndex& CWallet::TxsWithOwnUnspent() const
{
    return status->OwnUnspentIndex();
}

// Although const, this hands out an index that can be modified: the constness of the wallet covers
// the pointer to the status part, not the part itself. TxsWithOwnUnspent returns the same index
// read-only and is the better choice for code that only reads.
COwnUnspentIndex& CWallet::OwnUnspentIndex() const
{
    return status->OwnUnspentIndex();
}

bool CWallet::HasOwnUnspentOutput(const CWalletTx& wtx) const
{
    return status->HasOwnUnspentOutput(wtx);
}

std::vector<std::pair<int64_t, COutPoint>> CWallet::KeptSendCoins() const
{
    return status->KeptSendCoins();
}

bool CWallet::IsFromMe(COwnUnspentTx& entry) const
{
    return status->IsFromMe(entry);
}

void CWallet::NoteTxChanged(const CWalletTx& wtx) const
{
    status->NoteTxChanged(wtx);
}

// ---- What the loader fills ----

void CWallet::ClearKeyPool()
{
    // The wallet's set and the entries remembered by the pool part describe the same pool, so both
    // are emptied before the change is announced.
    setKeyPool.clear();
    keypool->ForgetEntries();
    NotePoolChanged();
}

// The maximum is raised along with the version but not lowered: with a maximum of 7, loading 5
// leaves it at 7 and loading 9 lifts it to 9. The maximum thus stays at or above the loaded
// version.
void CWallet::LoadMinVersion(int nVersion)
{
    nWalletVersion = nVersion;
    nWalletMaxVersion = std::max(nWalletMaxVersion, nVersion);
    NotePoolChanged();
}

// Changes memory only, and a later label for the same address replaces the earlier one.
// SetAddressLabel is the call for a label set while the wallet is in use.
void CWallet::LoadAddressLabel(const CTxDestination& dest, const std::string& strLabel)
{
    mapAddressBook[dest] = strLabel;
}

// The lock covers the search only, while the returned pointer leads into mapWallet and outlives
// it. Erasing the transaction makes the pointer invalid, so the caller must prevent that while
// using it. An unknown hash gives null.
CWalletTx* CWallet::FindWalletTx(const uint256& hash)
{
    LOCK(cs_wallet);
    auto it = mapWallet.find(hash);
    return it == mapWallet.end() ? nullptr : &it->second;
}

const CWalletTx* CWallet::FindWalletTx(const uint256& hash) const
{
    LOCK(cs_wallet);
    auto it = mapWallet.find(hash);
    return it == mapWallet.end() ? nullptr : &it->second;
}

// Takes no lock of its own and returns pointers into mapWallet, so the caller must keep entries
// from being added or erased during the call, and from being erased while the list is in use.
std::vector<CWalletTx*> CWallet::ListWalletTxs()
{
    std::vector<CWalletTx*> vpwtx;
    for (auto& entry : mapWallet)
        vpwtx.push_back(&entry.second);
    return vpwtx;
}

void CWallet::LoadStealthAddress(const CStealthAddress& sxAddr)
{
    stealthAddresses.insert(sxAddr);
}

// Names the base class explicitly, since a plain call would reach the wallet's own AddWatchScript
// and through it the key store part. The ownership change is announced first, whether or not the
// script is then accepted.
bool CWallet::LoadWatchScript(const CScript& dest)
{
    NoteOwnershipChanged();
    return CBasicKeyStore::AddWatchScript(dest);
}

bool CWallet::LoadKey(const CSecretKey& key, const CPubKey& pubkey)
{
    NoteOwnershipChanged();
    return CCryptoKeyStore::AddKeyWithPubKey(key, pubkey);
}

// Keys may arrive in any order, so the highest id is tracked separately: after ids 3 and 1 it is
// still 3. A repeated id replaces the key stored before.
void CWallet::LoadMasterKey(unsigned int nID, const CMasterKey& kMasterKey)
{
    mapMasterKeys[nID] = kMasterKey;
    if (nMasterKeyMaxID < nID)
        nMasterKeyMaxID = nID;
}

// Counterpart of LoadKey for a secret that is already encrypted; the bytes are passed to the base
// store as they are, so no passphrase is needed while loading.
bool CWallet::LoadCryptedKey(const CPubKey& vchPubKey,
                             const std::vector<unsigned char>& vchCryptedSecret)
{
    NoteOwnershipChanged();
    return CCryptoKeyStore::AddEncryptedKey(vchPubKey, vchCryptedSecret);
}

bool CWallet::LoadKeyMetadata(const CPubKey& pubkey, const CKeyCreationInfo& meta)
{
    // Zero means unknown on both sides: a key without a time is ignored here, and an unset
    // nTimeFirstKey accepts the first time it meets. Loading times 500, 0 and 300 leaves 500, 500
    // and then 300. The metadata itself is stored below even without a time.
    if (meta.nCreateTime && (!nTimeFirstKey || meta.nCreateTime < nTimeFirstKey))
        nTimeFirstKey = meta.nCreateTime;
    mapKeyMetadata[pubkey.GetKeyId()] = meta;
    return true;
}

void CWallet::LoadPoolKeyMetadata(const CKeyID& keyId, const CKeyCreationInfo& meta)
{
    // insert leaves an existing record alone, while LoadKeyMetadata overwrites. A key's own
    // metadata therefore wins over what the pool entry says, whichever of the two is loaded first.
    // nTimeFirstKey is not updated from pool entries.
    mapKeyMetadata.insert(std::make_pair(keyId, meta));
}

void CWallet::LoadStealthKeyInfo(const CKeyID& keyId, const CStealthKeyInfo& sxKeyMeta)
{
    mapStealthKeyMeta[keyId] = sxKeyMeta;
}

bool CWallet::LoadCScript(const CScript& redeemScript)
{
    // A script of exactly the maximum size is still accepted. A larger one is left out with a
    // warning, and no ownership change is announced because nothing is added.
    if (redeemScript.size() > MAX_REDEEM_SCRIPT_SIZE) {
        LogFormatted(
            "%s: Warning: This wallet contains a redeemScript of size %u which exceeds "
            "maximum size %i thus can never be redeemed. Do not use address %s.\n",
            "LoadCScript", static_cast<unsigned int>(redeemScript.size()),
            static_cast<int>(MAX_REDEEM_SCRIPT_SIZE),
            CBase58Address(CScriptID(redeemScript)).ToString());
        // True although the script was skipped, so that one script too large to redeem does not
        // count as a load failure.
        return true;
    }
    NoteOwnershipChanged();
    return CBasicKeyStore::AddCScript(redeemScript);
}

void CWallet::LoadAccountMoves(std::list<CAccountMove>& entries)
{
    // Entries whose second pointer is set refer to elements of the old listAccountMoves. They have
    // to go before that list is handed away, or mapOrderedTx would keep pointers to moves the
    // caller may destroy; entries for transactions stay. erase returns the next iterator, which
    // keeps the loop valid.
    for (auto it = mapOrderedTx.begin(); it != mapOrderedTx.end();)
        it = it->second.second ? mapOrderedTx.erase(it) : std::next(it);
    // After the swap the caller's list holds the old moves and the wallet owns the new ones. The
    // pointers stored next stay valid because a list does not relocate its elements, so a
    // replacement container would need the same property.
    listAccountMoves.swap(entries);
    for (CAccountMove& entry : listAccountMoves)
        mapOrderedTx.insert(std::make_pair(entry.nOrderPos, TxPair(nullptr, &entry)));
}
