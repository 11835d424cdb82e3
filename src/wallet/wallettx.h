// A transaction as the wallet keeps it: the anchored transaction plus what only the wallet
// knows (arrival, order position, spent flags, notes, sending account) and cached amounts, with
// the byte form of its "tx" record. The owning wallet guards each one with cs_wallet.
#pragma once

#include "primitives/transaction.h"
#include "script/destination.h"
#include "util/serialize.h"
#include "validation/anchoredtx.h"
#include "wallet/accountmove.h"

#include <cstdint>
#include <list>
#include <set>
#include <string>
#include <utility>
#include <vector>

class CWallet;

// What the chain says of a wallet transaction, kept until the best block, the key store, the lock
// state or the transaction itself changes (CWallet::TxStatus). nGeneration 0: not computed.
struct CWalletTxStatus
{
    uint64_t nGeneration = 0;
    bool fFinal = false;
    bool fTrusted = false;
    int32_t nDepth = 0;             // instant locks counted
    int32_t nDepthNoLocks = 0;      // the same without them
    int32_t nBranchDepth = 0;       // in the main chain alone
    int32_t nBlocksToMaturity = 0;  // generated coins only
};

class CWalletTx : public CAnchoredTx
{
public:
    // Not owned; null until the wallet binds it.
    const CWallet* pwallet;

    std::vector<CAnchoredTx> vtxPrev;
    WalletValueMap mapValue;
    std::vector<std::pair<std::string, std::string> > vOrderForm;
    uint32_t fTimeReceivedIsTxTime;
    uint32_t nTimeReceived;
    uint32_t nTimeSmart;
    bool fFromMe;
    std::string strFromAccount;
    // May be shorter than vout: missing flags count as unspent.
    std::vector<bool> vfSpent;
    // -1 = no position yet.
    int64_t nOrderPos;

    mutable bool fDebitCached;
    mutable bool fCreditCached;
    mutable bool fImmatureCreditCached;
    mutable bool fAvailableCreditCached;
    mutable bool fWatchDebitCached;
    mutable bool fWatchCreditCached;
    mutable bool fImmatureWatchCreditCached;
    mutable bool fAvailableWatchCreditCached;
    mutable bool fAnonamizableCreditCached;
    mutable bool fAnonymizedCreditCached;
    mutable bool fDenomUnconfCreditCached;
    mutable bool fDenomConfCreditCached;
    mutable bool fChangeCached;
    mutable int64_t nDebitCached;
    mutable int64_t nCreditCached;
    mutable int64_t nImmatureCreditCached;
    mutable int64_t nAvailableCreditCached;
    mutable int64_t nAnonamizableCreditCached;
    mutable int64_t nAnonymizedCreditCached;
    mutable int64_t nDenomUnconfCreditCached;
    mutable int64_t nDenomConfCreditCached;
    mutable int64_t nWatchDebitCached;
    mutable int64_t nWatchCreditCached;
    mutable int64_t nImmatureWatchCreditCached;
    mutable int64_t nAvailableWatchCreditCached;
    mutable int64_t nChangeCached;
    // The mixing rounds setting the mixed and mixable credits were summed under.
    mutable int nMixingCreditRounds;
    mutable CWalletTxStatus status;
    // Each output's ownership as the wallet last read it, under its ownership count
    // nOwnershipRead (0: not read since the last change of this transaction).
    mutable std::vector<uint8_t> vOutputOwnership;
    mutable uint64_t nOwnershipRead;

    CWalletTx() { Reset(nullptr); }
    CWalletTx(const CWallet* pwalletIn, const CTransaction& txIn) : CAnchoredTx(txIn)
    {
        Reset(pwalletIn);
    }

    // Binds the wallet and clears every wallet field and the cache.
    void Reset(const CWallet* pwalletIn);
    // Binds the wallet and drops the cached amounts (see InvalidateCaches).
    void BindWallet(const CWallet* pwalletIn)
    {
        pwallet = pwalletIn;
        InvalidateCaches();
    }
    // Clears every cache flag except the immature credit's.
    void InvalidateCaches();

    // Throw std::runtime_error when nOut is not below the number of outputs.
    [[nodiscard]] bool IsSpent(unsigned int nOut) const;
    void MarkSpent(unsigned int nOut);
    void MarkUnspent(unsigned int nOut);
    // Sets here every flag set in vfNewSpent and unset here, for indexes below both lengths;
    // true when anything changed.
    bool UpdateSpent(const std::vector<bool>& vfNewSpent);

    // nTimeSmart when computed, else nTimeReceived.
    [[nodiscard]] int64_t DisplayTime() const
    {
        return nTimeSmart ? static_cast<int64_t>(nTimeSmart) : static_cast<int64_t>(nTimeReceived);
    }

    // The transaction fields as stored: the reserved keys travel in a copy of mapValue, so
    // the object itself never changes and readers on other threads see no half-written map.
    template <typename Stream>
    void Serialize(Stream& s) const
    {
        WalletValueMap mapStored = mapValue;
        bool fSpent = false;
        mapStored["fromaccount"] = strFromAccount;
        std::string str;
        for (bool f : vfSpent) {
            str += (f ? '1' : '0');
            if (f)
                fSpent = true;
        }
        mapStored["spent"] = str;
        PutOrderPosition(nOrderPos, mapStored);
        if (nTimeSmart)
            mapStored["timesmart"] = std::to_string(nTimeSmart);

        CAnchoredTx::Serialize(s);
        s << vtxPrev << mapStored << vOrderForm << fTimeReceivedIsTxTime << nTimeReceived << fFromMe
          << fSpent;
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        Reset(nullptr);
        bool fSpent = false;
        CAnchoredTx::Unserialize(s);
        s >> vtxPrev >> mapValue >> vOrderForm >> fTimeReceivedIsTxTime >> nTimeReceived >>
            fFromMe >> fSpent;
        ApplyReservedValues(fSpent);
    }

    // ---- The wallet's questions (wallet/wallet*.cpp); all need the transaction bound ----
    // Stores the "tx" record through a fresh handle on the owning wallet's file.
    [[nodiscard]] bool SaveToFile() const;
    // The wallet transactions that spend an outpoint this one spends (itself left out).
    [[nodiscard]] std::set<uint256> ConflictingTxids() const;
    [[nodiscard]] int64_t GetDebit(int filter) const;
    [[nodiscard]] int64_t GetCredit(int filter) const EXCLUSIVE_LOCKS_REQUIRED(cs_main);
    [[nodiscard]] int64_t GetImmatureCredit(bool fUseCache = true) const;
    [[nodiscard]] int64_t GetImmatureWatchOnlyCredit(bool fUseCache = true) const;
    [[nodiscard]] int64_t GetAvailableCredit(bool fUseCache = true) const
        EXCLUSIVE_LOCKS_REQUIRED(cs_main);
    [[nodiscard]] int64_t GetAvailableWatchOnlyCredit(bool fUseCache = true) const
        EXCLUSIVE_LOCKS_REQUIRED(cs_main);
    [[nodiscard]] bool IsTrustedTx() const;
    // The same three credits for a bound transaction whose status the caller read under the
    // current generation and found counting (not maturing): the status is not asked again.
    [[nodiscard]] int64_t CountingAvailableCredit(bool fUseCache = true) const;
    [[nodiscard]] int64_t CountingAvailableWatchOnlyCredit(bool fUseCache = true) const;
    [[nodiscard]] int64_t CountingAnonymizedCredit(bool fUseCache = true) const;
    // A generated transaction whose coins do not count yet (from the kept status).
    [[nodiscard]] bool IsMaturing() const EXCLUSIVE_LOCKS_REQUIRED(cs_main);
    // Mixing credits: unspent denominated outputs with enough rounds, those
    // still to mix, and the denominated outputs of a confirmed or unconfirmed transaction.
    [[nodiscard]] int64_t GetAnonymizedCredit(bool fUseCache = true) const
        EXCLUSIVE_LOCKS_REQUIRED(cs_main);
    [[nodiscard]] int64_t GetAnonamizableCredit(bool fUseCache = true) const
        EXCLUSIVE_LOCKS_REQUIRED(cs_main);
    [[nodiscard]] int64_t GetDenominatedCredit(bool fUnconfirmed, bool fUseCache = true) const
        EXCLUSIVE_LOCKS_REQUIRED(cs_main);
    void GetAmounts(std::list<std::pair<CTxDestination, int64_t> >& listReceived,
                    std::list<std::pair<CTxDestination, int64_t> >& listSent, int64_t& nFee,
                    std::string& strSentAccount, int filter) const;
    void AmountsForAccount(const std::string& strAccount, int64_t& nReceived, int64_t& nSent,
                           int64_t& nFee, int filter) const;
    // -1 when untracked.
    [[nodiscard]] int PeerRequestCount() const;
    // Fills vtxPrev with the unconfirmed ancestors a peer may lack, deepest first.
    void AddSupportingTransactions();
    // Submits the supporting transactions the node lacks, then this one, to the memory pool.
    bool AcceptWithSupporting();
    // The same, passing over what setSubmitted holds and adding what it submits: a pass over
    // many transactions offers each once, behind its ancestors.
    bool AcceptWithSupporting(std::set<uint256>& setSubmitted) const;
    // Relays a transaction that is in the memory pool only ("tx", or "txlreq" for a lock request).
    void Rebroadcast(const std::string& strCommand = "tx");

    // After reading: takes the reserved keys out of mapValue into their fields; the spent
    // summary byte stands for every output when there is no "spent" text.
    void ApplyReservedValues(bool fSpentSummary);
};
