// The wallet: keys over the encrypting key store, the key pool, encryption, the address book,
// the wallet's transactions kept in step with the chain, their amounts and the balances.
// cs_wallet guards the wallet's own fields and its transactions; cs_main is taken before it,
// and the key store's cs_KeyStore inside it. The chain is read through a CWalletChainView.
#pragma once

#include "key/crypter.h"
#include "key/key.h"
#include "key/pubkey.h"
#include "key/stealth.h"
#include "primitives/block.h"
#include "primitives/script.h"
#include "primitives/transaction.h"
#include "script/cryptokeystore.h"
#include "script/destination.h"
#include "script/ismine.h"
#include "script/standard.h"
#include "util/secure.h"
#include "util/sync.h"
#include "util/uint256.h"
#include "util/uisignals.h"
#include "validation/mixingservices.h"
#include "validation/walletregistry.h"
#include "wallet/accountmove.h"
#include "wallet/ownunspent.h"
#include "wallet/reservekey.h"
#include "wallet/walletchain.h"
#include "wallet/walletdb.h"
#include "wallet/walletload.h"
#include "wallet/walletrecords.h"
#include "wallet/walletsettings.h"
#include "wallet/wallettx.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <boost/signals2/signal.hpp>

class CWallet;
class CCoinSelection;
class CWalletAddressBook;
class CWalletBalance;
class CWalletCrypter;
class CWalletKeyPool;
class CWalletKeyStore;
class CWalletMixer;
class CWalletOutputs;
class CWalletRescanner;
class CWalletSpender;
class CWalletStaker;
class CWalletStatus;
class CWalletStealth;
class CWalletSyncer;
class CWalletTx;
struct CCoinFacts;

// Chosen coins: (wallet transaction, output index), in pointer then index order.
typedef std::set<std::pair<const CWalletTx*, unsigned int>> CoinSet;

// "-masternode": outputs of exactly the collateral amount stay out of some output lists.
extern std::atomic<bool> fMasternodeMode;
// Set by the unlock command and the passphrase dialog: the wallet refuses to send.
extern std::atomic<bool> fStakingOnlyUnlock;

// Ownership filters: bit masks of KeyOwnership.
enum : int
{
    OWNERSHIP_WATCH_ONLY = 1,
    OWNERSHIP_SPENDABLE = 2,
    OWNERSHIP_ALL = 3,
};

// Which outputs a caller of ListSpendableOutputs wants.
enum OutputFilter : int32_t
{
    OUTPUTS_ALL = 1,
    OUTPUTS_DENOMINATED = 2,
    OUTPUTS_NOT_NODE_COLLATERAL = 3,
    OUTPUTS_PLAIN = 4,
};

static constexpr int64_t MASTERNODE_COLLATERAL = 5000000000000LL;
static constexpr int64_t MAX_MONEY_UNITS = 8400000000000000LL;
[[nodiscard]] inline bool InMoneyRange(int64_t nValue)
{
    return nValue >= 0 && nValue <= MAX_MONEY_UNITS;
}
// The five mixing denominations and the collateral values.
[[nodiscard]] bool IsDenominationValue(int64_t nValue);
[[nodiscard]] bool IsCollateralValue(int64_t nValue);
// Whether an output of this value is one a caller asking with nFilter wants.
[[nodiscard]] bool PassesOutputFilter(OutputFilter nFilter, int64_t nValue);

// One candidate coin: valid while cs_wallet is held and the transaction stays.
class CSpendableOutput
{
public:
    const CWalletTx* tx;
    int32_t i;
    int32_t nDepth;
    bool fSpendable;

    CSpendableOutput(const CWalletTx* txIn, int iIn, int nDepthIn, bool fSpendableIn)
        : tx(txIn), i(iIn), nDepth(nDepthIn), fSpendable(fSpendableIn)
    {
    }
    // Order of mixing inputs: denominations first, then small coins, then larger ones.
    [[nodiscard]] int32_t Priority() const;
};

// The user's coin control for one send: where change goes, the GUI's mixing and instant-lock
// choices, and the coins picked by hand (an empty set means no choice).
class CCoinSelection
{
public:
    CTxDestination destChange = CNoDestination();
    bool fUseVeilmix = true;
    bool fUseSwiftlock = false;
    std::set<COutPoint> setSelected;

    void Reset()
    {
        destChange = CNoDestination();
        fUseVeilmix = true;
        fUseSwiftlock = false;
        setSelected.clear();
    }
    [[nodiscard]] bool HasSelected() const { return !setSelected.empty(); }
    [[nodiscard]] bool Contains(const uint256& hash, unsigned int n) const
    {
        return setSelected.count(COutPoint(hash, n)) != 0;
    }
};

// The balances the RPC commands and the GUI's poll show, from one pass over the wallet.
struct CWalletBalances
{
    int64_t nTrusted = 0;
    int64_t nUnconfirmed = 0;
    int64_t nImmature = 0;
    int64_t nStake = 0;
    int64_t nNewlyMinted = 0;
    int64_t nWatchOnly = 0;
    int64_t nUnconfirmedWatchOnly = 0;
    int64_t nWatchOnlyStake = 0;
    int64_t nImmatureWatchOnly = 0;
    // Denominated outputs with the rounds asked for ("-veilmixrounds").
    int64_t nMixed = 0;

    bool operator==(const CWalletBalances& o) const
    {
        return nTrusted == o.nTrusted && nUnconfirmed == o.nUnconfirmed &&
               nImmature == o.nImmature && nStake == o.nStake && nNewlyMinted == o.nNewlyMinted &&
               nWatchOnly == o.nWatchOnly && nUnconfirmedWatchOnly == o.nUnconfirmedWatchOnly &&
               nWatchOnlyStake == o.nWatchOnlyStake && nImmatureWatchOnly == o.nImmatureWatchOnly &&
               nMixed == o.nMixed;
    }
};

// getinfo's members of the wallet: its balances, version and key pool.
struct CWalletInfoFigures
{
    CWalletBalances balances;
    int nVersion = 0;
    int64_t nPoolSize = 0;
    int64_t nOldestPoolTime = 0;

    bool operator==(const CWalletInfoFigures& o) const
    {
        return balances == o.balances && nVersion == o.nVersion && nPoolSize == o.nPoolSize &&
               nOldestPoolTime == o.nOldestPoolTime;
    }
};

struct CMixingBalances
{
    int64_t nMixable = 0;
    int64_t nDenominated = 0;
    int64_t nDenominatedUnconfirmed = 0;
};

class CWallet : public CCryptoKeyStore, public CWalletInterface, public CWalletLoadTarget
{
    // The wallet's parts: each holds the logic of one of its jobs and works on its fields.
    friend class CWalletAddressBook;
    friend class CWalletBalance;
    friend class CWalletCrypter;
    friend class CWalletKeyPool;
    friend class CWalletKeyStore;
    friend class CWalletOutputs;
    friend class CWalletRescanner;
    friend class CWalletSpender;
    friend class CWalletStatus;
    friend class CWalletStealth;
    friend class CWalletSyncer;

public:
    // Open while the wallet is being encrypted: key records go through its transaction.
    CWalletDB* pwalletdbEncryption = nullptr;

    int nWalletVersion GUARDED_BY(cs_wallet) = FEATURE_BASE;
    int nWalletMaxVersion GUARDED_BY(cs_wallet) = FEATURE_BASE;

    // Outpoint -> id of each wallet transaction loaded from the file that spends it.
    std::multimap<COutPoint, uint256> mapSpends GUARDED_BY(cs_wallet);

    mutable CRecursiveMutex cs_wallet;

    bool fFileBacked = false;
    std::atomic<bool> fUnlockForMixingOnly{false};
    std::string strWalletFile;

    std::set<int64_t> setKeyPool GUARDED_BY(cs_wallet);
    std::map<CKeyID, CKeyCreationInfo> mapKeyMetadata GUARDED_BY(cs_wallet);
    std::set<CStealthAddress> stealthAddresses GUARDED_BY(cs_wallet);
    std::map<CKeyID, CStealthKeyInfo> mapStealthKeyMeta GUARDED_BY(cs_wallet);
    uint32_t nStealthTxSeen = 0;
    uint32_t nStealthTxFound = 0;

    typedef std::map<unsigned int, CMasterKey> MasterKeyMap;
    MasterKeyMap mapMasterKeys GUARDED_BY(cs_wallet);
    unsigned int nMasterKeyMaxID GUARDED_BY(cs_wallet) = 0;

    std::map<uint256, CWalletTx> mapWallet GUARDED_BY(cs_wallet);
    std::list<CAccountMove> listAccountMoves GUARDED_BY(cs_wallet);
    typedef std::pair<CWalletTx*, CAccountMove*> TxPair;
    typedef std::multimap<int64_t, TxPair> TxItems;
    TxItems mapOrderedTx GUARDED_BY(cs_wallet);
    int64_t nOrderPosNext GUARDED_BY(cs_wallet) = 0;
    std::map<uint256, int> mapRequestCount GUARDED_BY(cs_wallet);
    std::map<CTxDestination, std::string> mapAddressBook GUARDED_BY(cs_wallet);
    CPubKey vchDefaultKey;
    std::set<COutPoint> setLockedCoins GUARDED_BY(cs_wallet);
    // Transaction id -> copy whose outputs hold their computed mixing rounds; never dropped.
    mutable std::map<uint256, CTransaction> mixRoundsCache GUARDED_BY(cs_wallet);
    int64_t nTimeFirstKey GUARDED_BY(cs_wallet) = 0;

    boost::signals2::signal<void(CWallet*, const CTxDestination&, const std::string&, bool,
                                 ChangeType)>
        NotifyAddressBookChanged;
    boost::signals2::signal<void(CWallet*, const uint256&, ChangeType)> NotifyTransactionChanged;
    boost::signals2::signal<void(const std::string&, int)> ShowProgress;
    boost::signals2::signal<void(bool)> NotifyWatchonlyChanged;

    // Without a file: nothing is ever written (the salvage's scratch wallet, tests).
    CWallet();
    explicit CWallet(const std::string& strWalletFileIn);
    ~CWallet() override;
    CWallet(const CWallet&) = delete;
    CWallet& operator=(const CWallet&) = delete;

    // The chain the wallet reads; the node's own unless a test gives another. Set before the
    // wallet is registered.
    void SetChainView(CWalletChainView* pchainIn) { pchain = pchainIn; }
    [[nodiscard]] CWalletChainView& Chain() const { return *pchain; }

    [[nodiscard]] int GetVersion() const
    {
        LOCK(cs_wallet);
        return nWalletVersion;
    }

    // ---- Loading and start-up ----
    // Loads the file; fFirstRun is set when it has no default key.
    [[nodiscard]] WalletLoadResult LoadWallet(bool& fFirstRun);
    [[nodiscard]] WalletLoadResult EraseAllTransactions();
    // A new wallet's first start: a pool key becomes the default key, labelled "". False with
    // strError when the default address cannot be written. The locator is not stored here.
    [[nodiscard]] bool SetUpFirstRun(std::string& strError);
    // The entry a rescan starts from: genesis with fRescanAll, else the first main-chain entry of
    // the stored locator (genesis without one).
    [[nodiscard]] const CBlockIndexEntry* RescanStartEntry(bool fRescanAll);

    // ---- Key store operations (walletkeystore.h) ----
    bool AddKeyWithPubKey(const CSecretKey& key, const CPubKey& pubkey) override;
    bool AddCScript(const CScript& redeemScript) override;
    bool AddWatchScript(const CScript& dest) override;
    bool RemoveWatchScript(const CScript& dest) override;
    bool AddEncryptedKey(const CPubKey& vchPubKey,
                         const std::vector<unsigned char>& vchCryptedSecret) override;
    // Throws std::runtime_error when the key cannot be stored.
    CPubKey GenerateNewKey();
    void CollectKeyCreationTimes(std::map<CKeyID, int64_t>& mapKeyBirth) const;
    bool RaiseMinVersion(int nVersion, CWalletDB* pwalletdbIn = nullptr, bool fExplicit = false);
    bool RaiseMaxVersion(int nVersion);

    // ---- Key pool (the pool, walletkeypool.h) ----
    bool NewKeyPool();
    bool TopUpKeyPool(unsigned int nSize = 0);
    void ReserveKeyFromKeyPool(int64_t& nIndex, CKeyPoolEntry& keypool);
    // nCount entries at once, the pool topped up once beforehand (to its size once all are
    // taken); fewer when a locked wallet's pool runs out.
    void ReserveKeysFromKeyPool(size_t nCount,
                                std::vector<std::pair<int64_t, CKeyPoolEntry>>& vRet);
    void KeepKey(int64_t nIndex);
    // The entries leave the file in one database transaction (the send's when one is open).
    void KeepKeys(const std::vector<int64_t>& vIndexes);
    void ReturnKey(int64_t nIndex);
    [[nodiscard]] bool TakeKeyFromPool(CPubKey& key);
    // A pool key labelled strLabel in the address book, the pool topped up to its size first
    // when the wallet is unlocked: the new entry, the taken key's erasure and the label go
    // through one handle, so the call pays one checkpoint.
    [[nodiscard]] bool TakeLabelledKeyFromPool(const std::string& strLabel, CPubKey& key);
    [[nodiscard]] int64_t OldestPoolKeyTime();
    void GetAllReserveKeyHashes(std::set<CKeyID>& setAddress) const;
    int64_t AddReserveKey(const CKeyPoolEntry& keypool);
    // The configured pool size ("-keypool", 100 in lite mode, else 1000; never below 0).
    [[nodiscard]] static int64_t ConfiguredPoolSize();

    // ---- Encryption (the crypter, walletcrypter.h) ----
    bool EncryptWithPassphrase(const SecretString& strWalletPassphrase);
    bool Unlock(const SecretString& strWalletPassphrase, bool fMixingOnly = false);
    bool Lock();
    bool ChangePassphrase(const SecretString& strOldWalletPassphrase,
                          const SecretString& strNewWalletPassphrase);

    // ---- Stealth addresses and payments (the stealth part, walletstealth.h) ----
    // A new owned address, not yet added; touches no wallet member.
    bool NewStealthAddress(std::string& sError, const std::string& sLabel,
                           CStealthAddress& sxAddr) const;
    // Refused when the scan key is already held. On an encrypted wallet the argument's spend
    // secret becomes the encrypted form that is stored.
    bool AddStealthAddress(CStealthAddress& sxAddr);
    bool UpdateStealthAddress(const std::string& addr, const std::string& label,
                              bool addIfNotExist);
    // Adds the keys of payments to owned stealth addresses (placeholders while locked) and
    // collects narrations under "n_<output index>". Always true.
    bool FindStealthTransactions(const CTransaction& tx, WalletValueMap& mapNarr);
    // Pays a stealth address a fresh one-time key, with an optional narration of at most 47
    // bytes; false with sError on any failure, nothing written before the commit.
    bool SendStealthToDestination(const CStealthAddress& sxAddress, int64_t nValue,
                                  const std::string& sNarr, CWalletTx& wtxNew, std::string& sError,
                                  bool fAskFee = false);
    // "" when sent, else the message to show.
    std::string SendStealthMoney(const CScript& scriptPubKey, int64_t nValue,
                                 const std::vector<unsigned char>& vchEphemeral,
                                 const std::vector<unsigned char>& vchNarration,
                                 const std::string& sNarr, CWalletTx& wtxNew, bool fAskFee = false);
    bool CreateStealthTransaction(const CScript& scriptPubKey, int64_t nValue,
                                  const std::vector<unsigned char>& vchEphemeral,
                                  const std::vector<unsigned char>& vchNarration,
                                  const std::string& sNarr, CWalletTx& wtxNew,
                                  CReserveKey& reservekey, int64_t& nFeeRet,
                                  const CCoinSelection* coinControl = nullptr);

    // ---- Address book, default key, account moves (walletaddressbook.h) ----
    bool SetAddressLabel(const CTxDestination& address, const std::string& strName);
    bool RemoveAddressLabel(const CTxDestination& address);
    bool ChangeDefaultKey(const CPubKey& vchPubKey);
    bool RecordAccountMove(const CAccountMove& acentry, CWalletDB& walletdb);

    // ---- Adding and syncing transactions (the syncer, walletsyncer.h) ----
    // False when the record could not be stored (the change in memory stays).
    bool AddToWallet(const CWalletTx& wtxIn, bool fFromLoadWallet) override;
    bool AddIfMine(const CTransaction& tx, const CBlock* pblock, bool fUpdate);
    void SyncTransaction(const CTransaction& tx, const CBlock* pblock, bool fConnect) override;
    void EraseFromWallet(const uint256& hash) override;
    void SetBestChain(const CBlockLocator& loc) override;
    bool UpdatedTransaction(const uint256& hashTx) override;
    void Inventory(const uint256& hash) override;
    void ResendWalletTransactions(bool fForce) override;
    void ReleaseStakeInputs(const CTransaction& tx);
    int64_t NextOrderPosition(CWalletDB* pwalletdb = nullptr) EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    void AddSpends(const uint256& wtxid) EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    void AddSpend(const COutPoint& outpoint, const uint256& wtxid)
        EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    void SyncSpendMetadata(std::pair<std::multimap<COutPoint, uint256>::iterator,
                                     std::multimap<COutPoint, uint256>::iterator>
                               range) EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    [[nodiscard]] std::set<uint256> ConflictingTxids(const uint256& txid) const;
    void InvalidateCaches();
    // A "tx" record could not be written since the start: the locator is held back so that the
    // next start's rescan finds the transaction again.
    [[nodiscard]] bool HasUnsavedTransaction() const { return fTxWriteFailed; }

    // ---- Rescan, reaccept, resend (the rescanner, walletrescanner.h) ----
    int RescanBlocks(const CBlockIndexEntry* pindexStart, bool fUpdate = false);
    void ReacceptWalletTransactions();

    // The handle of the send being committed, or null: a record written meanwhile goes through
    // it rather than a handle of its own.
    [[nodiscard]] CWalletDB* SendRecordHandle() const EXCLUSIVE_LOCKS_REQUIRED(cs_wallet)
    {
        return pwalletdbSend;
    }

    // ---- Cached answers (the status keeper, walletstatus.h) ----
    // Raised by every change of a wallet transaction, its spent flags, the key store or the lock
    // state; with the best block it keys the memoised balances. A change noted here without
    // naming its transaction has the kept trusted balance read whole again.
    void NoteWalletChanged() const
    {
        fTrustedSharesKept.store(false, std::memory_order_relaxed);
        CountWalletChange();
    }
    // A change every transaction's status may read: keys, watch-only scripts, the lock state, an
    // erased transaction, the whole cache dropped.
    void NoteStatusInputsChanged() const
    {
        nStatusEpoch.fetch_add(1, std::memory_order_relaxed);
        NoteOwnershipChanged();
        CountWalletChange();
    }
    // A key or script came or went that may own an output the wallet holds already: the kept
    // ownership of every output is to be read again. A key the wallet makes itself cannot own
    // one, so making keys for the pool keeps them.
    void NoteOwnershipChanged() const
    {
        nOwnershipChanges.fetch_add(1, std::memory_order_relaxed);
        fOwnUnspentKept.store(false, std::memory_order_relaxed);
        fTrustedSharesKept.store(false, std::memory_order_relaxed);
    }
    // wtx's amounts, spent flags or fields changed: raises the change count, and the kept list
    // of transactions with an unspent own output reads it again on its next use.
    void NoteTxChanged(const CWalletTx& wtx) const;
    // The wallet transactions (by id) with an output of a value, not marked spent, that the
    // wallet owns or watches: the only ones an output list can take a coin from. Kept across
    // calls; brought up to date from the transactions noted changed since the last call, and
    // walked again after a change of ownership or a transaction erased.
    [[nodiscard]] const COwnUnspentIndex& TxsWithOwnUnspent() const
        EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    [[nodiscard]] bool HasOwnUnspentOutput(const CWalletTx& wtx) const
        EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    // The outputs of TxsWithOwnUnspent that a send may take, as kept: (value, outpoint) in the
    // order of values, then outpoints.
    [[nodiscard]] std::vector<std::pair<int64_t, COutPoint>> KeptSendCoins() const
        EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    // The values of those that tier nTier of selection may take by their kept facts (time, filter
    // and locked outputs apart), each with its count, in value order.
    [[nodiscard]] std::vector<std::pair<int64_t, uint32_t>> KeptSendTierValues(bool fSwift,
                                                                               unsigned nTier) const
        EXCLUSIVE_LOCKS_REQUIRED(cs_main, cs_wallet);
    // IsMineOutput of output i of wtx, a wallet transaction, read once per change of the
    // transaction or of the key store rather than per call.
    [[nodiscard]] KeyOwnership OutputOwnership(const CWalletTx& wtx, unsigned int i) const
        EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    // Finality, depths, maturity and trust of a transaction of this wallet, computed once per
    // change of the best block or of what they read, not per call. Takes cs_main, then cs_wallet.
    [[nodiscard]] const CWalletTxStatus& TxStatus(const CWalletTx& wtx) const;

    // ---- Amounts and trust ----
    [[nodiscard]] KeyOwnership IsMineInput(const CTxIn& txin) const;
    [[nodiscard]] int64_t GetInputDebit(const CTxIn& txin, int filter) const;
    [[nodiscard]] KeyOwnership IsMineOutput(const CTxOut& txout) const
    {
        return GetScriptOwnership(*this, txout.scriptPubKey);
    }
    [[nodiscard]] int64_t GetOutputCredit(const CTxOut& txout, int filter) const;
    [[nodiscard]] bool IsChange(const CTxOut& txout) const;
    [[nodiscard]] int64_t GetDebit(const CTransaction& tx, int filter) const;
    [[nodiscard]] int64_t GetCredit(const CTransaction& tx, int filter) const;
    [[nodiscard]] bool PaysWallet(const CTransaction& tx) const;

    // ---- Balances (the balance, walletbalance.h) and outputs (walletoutputs.h) ----
    // The nine balances and the mixed one, summed in one pass over the wallet and kept until the
    // best block, the wallet or the mixing rounds change: a call in between is a look-up. Takes
    // cs_main, then cs_wallet.
    [[nodiscard]] CWalletBalances GetBalances() const;
    // The mixing thread's and overview's balances, kept in the same way (all 0 in lite mode).
    [[nodiscard]] CMixingBalances GetMixingBalances() const;
    [[nodiscard]] int64_t GetBalance() const;
    [[nodiscard]] int64_t GetUnconfirmedBalance() const;
    [[nodiscard]] int64_t GetImmatureBalance() const;
    [[nodiscard]] int64_t GetStake() const;
    [[nodiscard]] int64_t GetNewlyMinted() const;
    [[nodiscard]] int64_t GetWatchOnlyBalance() const;
    [[nodiscard]] int64_t GetUnconfirmedWatchOnlyBalance() const;
    [[nodiscard]] int64_t GetWatchOnlyStake() const;
    [[nodiscard]] int64_t GetImmatureWatchOnlyBalance() const;
    void ListSpendableOutputs(std::vector<CSpendableOutput>& vCoins, bool fOnlyConfirmed = true,
                              const CCoinSelection* coinControl = nullptr,
                              OutputFilter nFilter = OUTPUTS_ALL, bool useSwiftlock = false) const;
    // With fIncludeLocked the outputs locked against sends are listed too (a masternode.conf
    // entry names its own collateral, which "-mnconflock" locks).
    void ListMasternodeCollateralOutputs(std::vector<CSpendableOutput>& vCoins,
                                         bool fOnlyConfirmed = true,
                                         const CCoinSelection* coinControl = nullptr,
                                         OutputFilter nFilter = OUTPUTS_ALL,
                                         bool useSwiftlock = false,
                                         bool fIncludeLocked = false) const;
    [[nodiscard]] bool IsOutputLocked(const uint256& hash, unsigned int n) const;
    void LockOutput(const COutPoint& output);
    void UnlockOutput(const COutPoint& output);
    void LockedOutputs(std::vector<COutPoint>& vOutpts) const;
    [[nodiscard]] bool IsOutputSpent(const uint256& hash, unsigned int n) const;

    // ---- Answers read without cs_main or cs_wallet (the balance, walletbalance.h) ----
    // getinfo's figures, summed or looked up under cs_main, then cs_wallet (it takes them), and
    // published for the readers below.
    [[nodiscard]] CWalletInfoFigures ReadInfoFigures();
    // The figures, or the trusted balance, as last published under the locks, while nothing they
    // read has changed since (the best block, the wallet, the key pool, the mixing rounds, lite
    // mode, "-confchange"); false otherwise, and the caller takes the locks. Only a leaf lock.
    [[nodiscard]] bool ReadKeptInfoFigures(CWalletInfoFigures& figuresRet) const;
    [[nodiscard]] bool ReadKeptBalance(int64_t& nBalanceRet) const;

    // ---- Mixing: rounds, balances, inputs, collateral (the mixer, walletmixer.h) ----
    [[nodiscard]] bool IsDenominatedInput(const CTxIn& txin) const;
    // The rounds of the output the input names, at most nVeilmixRounds; negative: not a
    // denomination (-2), a collateral value (-3), no such output (-4), not the wallet's (-1).
    [[nodiscard]] int GetInputVeilmixRounds(const CTxIn& txin) const;
    [[nodiscard]] int GetInputVeilmixRounds(const CTxIn& txin, int nRounds) const
        EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    [[nodiscard]] int64_t GetMixedBalance() const;
    [[nodiscard]] int64_t GetMixableBalance() const;
    [[nodiscard]] int64_t GetDenominationBalance(bool fUnconfirmed) const;
    [[nodiscard]] int64_t GetMixedBalanceByRounds() const;
    [[nodiscard]] double AverageMixingRounds() const;
    [[nodiscard]] bool OwnsCollateralInputs(bool fOnlyConfirmed) const;
    [[nodiscard]] int CountDenominatedOutputs(int64_t nAmount) const;
    // Spent by the spends index or by the output's own flag. Callers pass the transaction's
    // hash, computed once: hashing per output made many-output transactions quadratic.
    [[nodiscard]] bool IsMixingSpent(const CWalletTx& wtx, const uint256& hashTx,
                                     unsigned int n) const;
    bool SelectDenominatedCoins(int nDenom, int64_t nValueMin, int64_t nValueMax,
                                std::vector<CTxIn>& vCoinsRet,
                                std::vector<CSpendableOutput>& vCoinsRet2, int64_t& nValueRet,
                                int nRoundsMin, int nRoundsMax);
    bool SelectCoinsForMixing(int64_t nValueMin, int64_t nValueMax, std::vector<CTxIn>& vCoinsRet,
                              int64_t& nValueRet, int nRoundsMin, int nRoundsMax);
    bool SelectCollateralCoin(std::vector<CTxIn>& vCoinsRet, int64_t& nValueRet);
    bool BuildCollateralTx(CTransaction& txCollateral, std::string& strReason);
    // "" on success, else the error text.
    std::string PrepareVeilmixDenominate(int nRoundsMin, int nRoundsMax);
    bool ConvertList(const std::vector<CTxIn>& vCoins, std::vector<int64_t>& vecAmounts) const;
    [[nodiscard]] int64_t GetTotalValue(const std::vector<CTxIn>& vCoins) const;
    bool CopyWalletTx(const uint256& hash, CWalletTx& wtx) const;

    // ---- Coin selection (the spender, walletspender.h) ----
    // Fills setCoinsRet and adds the chosen values to nValueRet; true when it reaches the
    // target. Generated coins are taken only where the memory pool accepts their spend.
    [[nodiscard]] bool SelectInputs(int64_t nTargetValue, uint32_t nSpendTime, CoinSet& setCoinsRet,
                                    int64_t& nValueRet, const CCoinSelection* coinControl,
                                    OutputFilter nFilter, bool useSwiftlock) const
        EXCLUSIVE_LOCKS_REQUIRED(cs_main, cs_wallet);
    // The wallet's own unconfirmed outputs that the balance already counts (trusted change of
    // its own sends, in the memory pool), with depth 0: the lowest tier may spend them.
    void ListUnconfirmedChange(std::vector<CSpendableOutput>& vCoins,
                               const CCoinSelection* coinControl, OutputFilter nFilter) const
        EXCLUSIVE_LOCKS_REQUIRED(cs_main, cs_wallet);
    // The general algorithm over one confirmation tier; denominated outputs are never taken.
    [[nodiscard]] bool SelectCoins(int64_t nTargetValue, uint32_t nSpendTime, int nConfMine,
                                   int nConfTheirs, std::vector<CSpendableOutput> vCoins,
                                   CoinSet& setCoinsRet, int64_t& nValueRet) const
        EXCLUSIVE_LOCKS_REQUIRED(cs_main, cs_wallet);

    // ---- Creating, committing and sending transactions (the spender) ----
    // Builds and signs wtxNew paying vecSend; nChangePosRet gets the change output's index (-1
    // without change). False with strFailReason: wtxNew then has no inputs, outputs or
    // supporting transactions, nChangePosRet is -1, the change key is given back and nFeeRet
    // holds the last fee tried; the wallet is not changed either way.
    [[nodiscard]] bool CreateTransaction(const std::vector<std::pair<CScript, int64_t>>& vecSend,
                                         CWalletTx& wtxNew, CReserveKey& reservekey,
                                         int64_t& nFeeRet, int32_t& nChangePosRet,
                                         std::string& strFailReason,
                                         const CCoinSelection* coinControl = nullptr,
                                         OutputFilter nFilter = OUTPUTS_ALL,
                                         bool useSwiftlock = false);
    // One payment, followed by the plain narration output when sNarr is not empty.
    [[nodiscard]] bool CreateTransactionSingle(const CScript& scriptPubKey, int64_t nValue,
                                               const std::string& sNarr, CWalletTx& wtxNew,
                                               CReserveKey& reservekey, int64_t& nFeeRet,
                                               const CCoinSelection* coinControl = nullptr);
    // Records wtxNew, keeps the change key, marks and stores the spent coins, then offers it
    // to the memory pool and relays it ("tx", or "txlreq" for an instant-lock request). False
    // when the pool refuses it; the wallet keeps it with its inputs marked spent.
    [[nodiscard]] bool CommitTransaction(CWalletTx& wtxNew, CReserveKey& reservekey,
                                         const std::string& strCommand = "tx");
    // Create and commit for the user: empty on success, else the message to show.
    [[nodiscard]] std::string SendMoney(const CScript& scriptPubKey, int64_t nValue,
                                        const std::string& sNarr, CWalletTx& wtxNew);
    [[nodiscard]] std::string SendToDestination(const CTxDestination& address, int64_t nValue,
                                                const std::string& sNarr, CWalletTx& wtxNew);
    // ---- Staking (the staker, walletstaker.h) ----
    // The outputs allowed to stake at the spend time.
    void ListStakeableOutputs(std::vector<CSpendableOutput>& vCoins, uint32_t nSpendTime) const;
    // Takes stakeable coins in list order until the target is reached; always true.
    bool SelectStakeCoins(int64_t nTargetValue, uint32_t nSpendTime, CoinSet& setCoinsRet,
                          int64_t& nValueRet) const;
    // The value that stakes now: the balance above the reserve, in mature coins.
    [[nodiscard]] int64_t ComputeStakeWeight() const;
    // Builds and signs the coinstake of a block on the best block: txNew's time is set by the
    // caller and may move back by the kernel's offset; key receives the kernel's key, which
    // signs the block. Runs on the staking thread, which may be interrupted inside.
    [[nodiscard]] bool CreateCoinStake(const CKeyStore& keystore, uint32_t nBits,
                                       int64_t nSearchInterval, int64_t nFees, CTransaction& txNew,
                                       CSecretKey& key);

    // ---- Change, spent flags checked (the rescanner), address groupings (the balance) ----
    // The value of the outputs that are change; throws std::runtime_error out of range.
    [[nodiscard]] int64_t GetChange(const CTransaction& tx) const;
    // Compares the spent flags of the wallet's outputs with the transaction index; counts and
    // sums the disagreements and, unless fCheckOnly, repairs and stores the flags.
    void FixSpentCoins(int& nMismatchFound, int64_t& nBalanceInQuestion, bool fCheckOnly);
    [[nodiscard]] std::map<CTxDestination, int64_t> BalancesByAddress() const;
    // The caller holds cs_wallet.
    [[nodiscard]] std::set<std::set<CTxDestination>> GroupLinkedAddresses() const
        EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);

    // ---- What the loader fills ----
    CRecursiveMutex& WalletLock() override RETURN_CAPABILITY(cs_wallet) { return cs_wallet; }
    void LoadMinVersion(int nVersion) override EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    void LoadAddressLabel(const CTxDestination& dest, const std::string& strLabel) override
        EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    CWalletTx* FindWalletTx(const uint256& hash) override;
    [[nodiscard]] const CWalletTx* FindWalletTx(const uint256& hash) const;
    std::vector<CWalletTx*> ListWalletTxs() override EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    void LoadStealthAddress(const CStealthAddress& sxAddr) override
        EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    bool LoadWatchScript(const CScript& dest) override EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    int64_t GetTimeFirstKey() override EXCLUSIVE_LOCKS_REQUIRED(cs_wallet) { return nTimeFirstKey; }
    void SetTimeFirstKey(int64_t nTime) override EXCLUSIVE_LOCKS_REQUIRED(cs_wallet)
    {
        nTimeFirstKey = nTime;
    }
    bool LoadKey(const CSecretKey& key, const CPubKey& pubkey) override
        EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    bool HasMasterKey(unsigned int nID) override EXCLUSIVE_LOCKS_REQUIRED(cs_wallet)
    {
        return mapMasterKeys.count(nID) != 0;
    }
    void LoadMasterKey(unsigned int nID, const CMasterKey& kMasterKey) override
        EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    bool LoadCryptedKey(const CPubKey& vchPubKey,
                        const std::vector<unsigned char>& vchCryptedSecret) override
        EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    bool LoadKeyMetadata(const CPubKey& pubkey, const CKeyCreationInfo& meta) override
        EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    void LoadPoolKeyMetadata(const CKeyID& keyId, const CKeyCreationInfo& meta) override
        EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    void LoadStealthKeyInfo(const CKeyID& keyId, const CStealthKeyInfo& sxKeyMeta) override
        EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    void LoadDefaultKey(const CPubKey& vchPubKey) override EXCLUSIVE_LOCKS_REQUIRED(cs_wallet)
    {
        vchDefaultKey = vchPubKey;
    }
    bool HasDefaultKey() override EXCLUSIVE_LOCKS_REQUIRED(cs_wallet)
    {
        return vchDefaultKey.IsValid();
    }
    void LoadKeyPoolIndex(int64_t nIndex) override EXCLUSIVE_LOCKS_REQUIRED(cs_wallet)
    {
        setKeyPool.insert(nIndex);
        NotePoolChanged();
    }
    void ClearKeyPool() override EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    bool LoadCScript(const CScript& redeemScript) override EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    int64_t GetOrderPosNext() override EXCLUSIVE_LOCKS_REQUIRED(cs_wallet) { return nOrderPosNext; }
    void SetOrderPosNext(int64_t nOrderPosNextIn) override EXCLUSIVE_LOCKS_REQUIRED(cs_wallet)
    {
        nOrderPosNext = nOrderPosNextIn;
    }
    void LoadAccountMoves(std::list<CAccountMove>& entries) override
        EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);

private:
    CWalletChainView* pchain;
    // The parts, each working on this wallet (their headers see the whole of it).
    std::unique_ptr<CWalletAddressBook> addressbook;
    std::unique_ptr<CWalletBalance> balance;
    std::unique_ptr<CWalletCrypter> crypter;
    std::unique_ptr<CWalletKeyPool> keypool;
    std::unique_ptr<CWalletKeyStore> keystore;
    std::unique_ptr<CWalletMixer> mixer;
    std::unique_ptr<CWalletOutputs> outputs;
    std::unique_ptr<CWalletRescanner> rescanner;
    std::unique_ptr<CWalletSpender> spender;
    std::unique_ptr<CWalletStaker> staker;
    std::unique_ptr<CWalletStatus> status;
    std::unique_ptr<CWalletStealth> stealth;
    std::unique_ptr<CWalletSyncer> syncer;
    // Open while a batch of key-pool records is written in one database transaction: the key
    // records of that batch go through it too, so the batch neither waits on itself nor pays a
    // checkpoint per record.
    CWalletDB* pwalletdbBatch = nullptr;
    std::atomic<bool> fTxWriteFailed{false};

    // Open while a send's records are written (the transaction, the spent flags, the kept pool
    // key and the pool's top-up), or a labelled pool key's: one handle, so the send pays one
    // checkpoint, when it closes.
    CWalletDB* pwalletdbSend GUARDED_BY(cs_wallet) = nullptr;

    // Gives the placeholder keys of payments found while locked their secrets (unlocked only).
    void CompleteStealthKeys() EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    // AppendSpendableOutputs from the entry's kept outputs, without reading the transaction.
    void AppendOwnOutputs(std::vector<CSpendableOutput>& vCoins, const uint256& hash,
                          const COwnUnspentTx& entry, int nDepth, const CCoinSelection* coinControl,
                          OutputFilter nFilter, bool fIncludeLocked = false) const
        EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    // False: the balance's kept trusted shares are to be read whole again, and changes need no
    // note.
    mutable std::atomic<bool> fTrustedSharesKept{false};
    mutable std::atomic<uint64_t> nWalletChanges{1};
    // Raises the change count for a change whose transactions are noted, or that a new status
    // generation or ownership count covers.
    void CountWalletChange() const { nWalletChanges.fetch_add(1, std::memory_order_relaxed); }
    // Raised by every change of setKeyPool or of the wallet's version: getinfo's kept figures
    // read them.
    std::atomic<uint64_t> nPoolChanges{1};
    void NotePoolChanged() { nPoolChanges.fetch_add(1); }
    mutable std::atomic<uint64_t> nStatusEpoch{1};
    mutable std::atomic<uint64_t> nOwnershipChanges{1};
    mutable COwnUnspentIndex indexOwnUnspent GUARDED_BY(cs_wallet);
    mutable uint64_t nOwnUnspentOwnership GUARDED_BY(cs_wallet) = 0;
    // indexOwnUnspent brought up to date (see TxsWithOwnUnspent), for the lists to read and keep
    // their facts in.
    COwnUnspentIndex& OwnUnspentIndex() const EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    // The entry's status facts brought to the generation nGeneration.
    void ReadListFacts(COwnUnspentTx& entry, uint64_t nGeneration) const
        EXCLUSIVE_LOCKS_REQUIRED(cs_main, cs_wallet);
    // The entry's transaction has a debit above 0 (asked once per reading of its facts).
    bool IsFromMe(COwnUnspentTx& entry) const EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    // The coins of the transactions in indexOwnUnspent by value, brought up to date with it.
    mutable CSendCoinIndex indexSendCoins GUARDED_BY(cs_wallet);
    void ReadSendCoinFacts(CSendCoin& coin, uint64_t nGeneration) const
        EXCLUSIVE_LOCKS_REQUIRED(cs_main, cs_wallet);
    // False: indexOwnUnspent is to be walked again, and changes need no note.
    mutable std::atomic<bool> fOwnUnspentKept{false};
    // The transactions noted changed since indexOwnUnspent was last brought up to date. A leaf
    // lock: notes come from wherever a transaction changes.
    mutable CMutex cs_ownUnspentNotes;
    mutable std::set<uint256> setOwnUnspentNoted GUARDED_BY(cs_ownUnspentNotes);
    mutable std::set<uint256> setTrustedNoted GUARDED_BY(cs_ownUnspentNotes);
    // What the statuses were computed under, and the generation that names it.
    mutable uint256 hashStatusTip GUARDED_BY(cs_wallet);
    mutable uint64_t nStatusEpochSeen GUARDED_BY(cs_wallet) = 0;
    mutable bool fStatusChangeConfirm GUARDED_BY(cs_wallet) = false;
    mutable uint64_t nStatusGeneration GUARDED_BY(cs_wallet) = 0;
    // Statuses computed but not kept (not final yet, or a parent unknown) since the start: a sum
    // that read one is not kept either.
    mutable uint64_t nStatusUnkept GUARDED_BY(cs_wallet) = 0;
    [[nodiscard]] uint64_t CurrentStatusGeneration() const
        EXCLUSIVE_LOCKS_REQUIRED(cs_main, cs_wallet);
    // TxStatus for a caller that holds both locks and read the generation once for its walk.
    [[nodiscard]] const CWalletTxStatus& TxStatusLocked(const CWalletTx& wtx,
                                                        uint64_t nGeneration) const
        EXCLUSIVE_LOCKS_REQUIRED(cs_main, cs_wallet);
};
