// The wallet's cached answers about its transactions: each transaction's finality, depths,
// maturity and trust, kept per (best block, key-store epoch) and dropped with the transaction's
// own cached amounts, so that a send or a balance reads them instead of asking the chain again
// for every transaction. cs_main, then cs_wallet, guard them.
#include "wallet/wallet.h"

#include "wallet/coinselection.h"
#include "wallet/walletmixing.h"
#include "wallet/walletsettings.h"

uint64_t CWallet::CurrentStatusGeneration() const
{
    const CBlockIndexEntry* pentryTip = Chain().BestEntry();
    const uint256 hashTip = pentryTip ? pentryTip->GetBlockHash() : uint256();
    const uint64_t nEpoch = nStatusEpoch.load(std::memory_order_relaxed);
    const bool fChangeConfirm = fRequireChangeConfirm;
    if (nStatusGeneration == 0 || hashTip != hashStatusTip || nEpoch != nStatusEpochSeen ||
        fChangeConfirm != fStatusChangeConfirm) {
        hashStatusTip = hashTip;
        nStatusEpochSeen = nEpoch;
        fStatusChangeConfirm = fChangeConfirm;
        ++nStatusGeneration;
        CountWalletChange();
    }
    return nStatusGeneration;
}

// Trust of a transaction not yet in a block: the wallet funded it, and every input spends an
// output of a wallet transaction that the wallet can sign for. An input whose transaction the
// wallet does not hold (yet) makes the answer one to ask again.
bool CWallet::ComputeTrust(const CWalletTx& wtx, const CWalletTxStatus& st, bool& fKeep) const
{
    if (!st.fFinal)
        return false;
    if (st.nDepth >= 1)
        return true;
    if (st.nDepth < 0)
        return false;
    if (fRequireChangeConfirm || wtx.GetDebit(OWNERSHIP_ALL) <= 0)
        return false;
    for (const CTxIn& txin : wtx.vin) {
        const auto it = mapWallet.find(txin.prevout.hash);
        if (it == mapWallet.end() || txin.prevout.n >= it->second.vout.size()) {
            fKeep = false;
            return false;
        }
        if (IsMineOutput(it->second.vout[txin.prevout.n]) != OwnershipSpendable)
            return false;
    }
    return true;
}

KeyOwnership CWallet::OutputOwnership(const CWalletTx& wtx, unsigned int i) const
{
    const uint64_t nCount = nOwnershipChanges.load(std::memory_order_relaxed);
    if (wtx.nOwnershipRead != nCount || wtx.vOutputOwnership.size() != wtx.vout.size()) {
        wtx.vOutputOwnership.resize(wtx.vout.size());
        for (size_t n = 0; n < wtx.vout.size(); n++)
            wtx.vOutputOwnership[n] = static_cast<uint8_t>(IsMineOutput(wtx.vout[n]));
        wtx.nOwnershipRead = nCount;
    }
    return static_cast<KeyOwnership>(wtx.vOutputOwnership[i]);
}

namespace {

// Past this many notes between two uses, walking every transaction again is as cheap.
constexpr size_t MAX_OWN_UNSPENT_NOTES = 65536;

}  // namespace

void CWallet::NoteTxChanged(const CWalletTx& wtx) const
{
    CountWalletChange();
    const bool fIndex = fOwnUnspentKept.load(std::memory_order_relaxed);
    const bool fShares = fTrustedSharesKept.load(std::memory_order_relaxed);
    if (!fIndex && !fShares)
        return;
    const uint256 hash = wtx.GetHash();
    LOCK(cs_ownUnspentNotes);
    if (fIndex) {
        if (setOwnUnspentNoted.size() >= MAX_OWN_UNSPENT_NOTES) {
            fOwnUnspentKept.store(false, std::memory_order_relaxed);
            setOwnUnspentNoted.clear();
        } else {
            setOwnUnspentNoted.insert(hash);
        }
    }
    if (fShares) {
        if (setTrustedNoted.size() >= MAX_OWN_UNSPENT_NOTES) {
            fTrustedSharesKept.store(false, std::memory_order_relaxed);
            setTrustedNoted.clear();
        } else {
            setTrustedNoted.insert(hash);
        }
    }
}

bool CWallet::HasOwnUnspentOutput(const CWalletTx& wtx) const
{
    COwnUnspentTx entry;
    return ReadOwnUnspent(wtx, entry);
}

bool CWallet::ReadOwnUnspent(const CWalletTx& wtx, COwnUnspentTx& entry) const
{
    entry = COwnUnspentTx();
    entry.ptx = &wtx;
    entry.nTime = wtx.nTime;
    entry.fGenerated = wtx.IsCoinbaseTx() || wtx.IsCoinstakeTx();
    bool fAny = false;
    for (unsigned int i = 0; i < wtx.vout.size(); i++) {
        if (wtx.IsSpent(i) || wtx.vout[i].nValue <= 0)
            continue;
        const KeyOwnership mine = OutputOwnership(wtx, i);
        if (mine == OwnershipNone)
            continue;
        fAny = true;
        if (entry.nOutputs == COwnUnspentTx::MAX_KEPT_OUTPUTS) {
            entry.fManyOutputs = true;
            break;
        }
        entry.outputs[entry.nOutputs++] = {wtx.vout[i].nValue, i, static_cast<uint8_t>(mine)};
    }
    return fAny;
}

const COwnUnspentIndex& CWallet::TxsWithOwnUnspent() const
{
    return OwnUnspentIndex();
}

COwnUnspentIndex& CWallet::OwnUnspentIndex() const
{
    std::set<uint256> setNoted;
    {
        LOCK(cs_ownUnspentNotes);
        setNoted.swap(setOwnUnspentNoted);
    }
    const uint64_t nOwnership = nOwnershipChanges.load(std::memory_order_relaxed);
    COwnUnspentTx entry;
    if (!fOwnUnspentKept.load(std::memory_order_relaxed) || nOwnership != nOwnUnspentOwnership) {
        // Kept from before the walk: a change during it is noted.
        fOwnUnspentKept.store(true, std::memory_order_relaxed);
        nOwnUnspentOwnership = nOwnership;
        indexOwnUnspent.Clear();
        std::vector<CSendCoin> vCoins;
        for (const auto& item : mapWallet) {
            if (ReadOwnUnspent(item.second, entry)) {
                indexOwnUnspent.Append(item.first, entry);
                PutSendCoins(item.first, item.second, &vCoins);
            }
        }
        indexSendCoins.Rebuild(std::move(vCoins));
        return indexOwnUnspent;
    }
    bool fGone = false;
    for (const uint256& hash : setNoted) {
        const auto it = mapWallet.find(hash);
        if (it != mapWallet.end() && ReadOwnUnspent(it->second, entry)) {
            indexOwnUnspent.Put(hash, entry);
        } else if (indexOwnUnspent.Erase(hash) && it == mapWallet.end()) {
            fGone = true;
        }
        if (it != mapWallet.end())
            PutSendCoins(hash, it->second);
    }
    if (fGone) {
        // A transaction gone from the wallet with coins kept took the values they are found by
        // (a transaction being built is noted before the wallet holds it, and had none).
        std::vector<CSendCoin> vCoins;
        for (const auto& item : indexOwnUnspent)
            PutSendCoins(item.first, *item.second.ptx, &vCoins);
        indexSendCoins.Rebuild(std::move(vCoins));
    }
    return indexOwnUnspent;
}

void CWallet::PutSendCoins(const uint256& hash, const CWalletTx& wtx,
                           std::vector<CSendCoin>* pvRebuild) const
{
    for (unsigned int i = 0; i < wtx.vout.size(); i++) {
        const int64_t nValue = wtx.vout[i].nValue;
        const KeyOwnership mine =
            wtx.IsSpent(i) || nValue <= 0 ? OwnershipNone : OutputOwnership(wtx, i);
        CSendCoin* pcoin = pvRebuild ? nullptr : indexSendCoins.Find(nValue, hash, i);
        if (mine == OwnershipNone) {
            if (pcoin)
                indexSendCoins.Erase(nValue, hash, i);
            continue;
        }
        CSendCoin coin;
        coin.nValue = nValue;
        coin.hash = hash;
        coin.n = i;
        coin.ptx = &wtx;
        coin.nTime = wtx.nTime;
        coin.nMine = static_cast<uint8_t>(mine);
        coin.fGenerated = wtx.IsCoinbaseTx() || wtx.IsCoinstakeTx();
        coin.fDenominated = IsDenominationValue(nValue);
        if (pvRebuild)
            pvRebuild->push_back(coin);
        else if (pcoin)
            *pcoin = coin;
        else
            indexSendCoins.Insert(coin);
    }
}

std::vector<std::pair<int64_t, COutPoint>> CWallet::KeptSendCoins() const
{
    (void)OwnUnspentIndex();
    std::vector<std::pair<int64_t, COutPoint>> vCoins;
    indexSendCoins.WalkInValueOrder([&](const CSendCoin& coin) {
        vCoins.emplace_back(coin.nValue, COutPoint(coin.hash, coin.n));
        return true;
    });
    return vCoins;
}

void CWallet::ReadSendCoinFacts(CSendCoin& coin, uint64_t nGeneration) const
{
    if (coin.nGeneration == nGeneration)
        return;
    const CWalletTxStatus& st = TxStatusLocked(*coin.ptx, nGeneration);
    const bool fMaturing = coin.fGenerated && st.nBlocksToMaturity > 0;
    const int nDepth = st.nDepthNoLocks;
    const bool fSpendable = coin.nMine == OwnershipSpendable;
    // Asked of the coins a tier could take only, as the lists ask it.
    const bool fConfirmed = st.fFinal && st.fTrusted && !fMaturing && nDepth > 0;
    const bool fChange = !fConfirmed && !coin.fGenerated && nDepth == 0 && st.fTrusted;
    coin.fFromMe = (fChange || (fConfirmed && fSpendable)) && coin.ptx->GetDebit(OWNERSHIP_ALL) > 0;
    for (int nSwift = 0; nSwift < 2; nSwift++) {
        // The two lists of ListSendCandidates: the confirmed coins, then the unconfirmed change.
        bool fOffered = false;
        if (fConfirmed && !(nSwift && nDepth < 10)) {
            coin.nDepth[nSwift] = nDepth;
            fOffered = true;
        } else if (!nSwift && fChange && coin.fFromMe) {
            coin.nDepth[nSwift] = 0;
            fOffered = true;
        }
        coin.nFirstTier[nSwift] =
            static_cast<uint8_t>(fOffered && fSpendable && !coin.fDenominated
                                     ? FirstConfirmationTier(coin.nDepth[nSwift], coin.fFromMe)
                                     : CONFIRMATION_TIER_COUNT);
    }
    coin.nGeneration = st.nGeneration;
}

void CWallet::ReadListFacts(COwnUnspentTx& entry, uint64_t nGeneration) const
{
    if (entry.nGeneration == nGeneration)
        return;
    const CWalletTxStatus& st = TxStatusLocked(*entry.ptx, nGeneration);
    entry.fFinal = st.fFinal;
    entry.fTrusted = st.fTrusted;
    entry.fMaturing = entry.fGenerated && st.nBlocksToMaturity > 0;
    entry.nFromMe = -1;
    entry.nDepth = st.nDepth;
    entry.nDepthNoLocks = st.nDepthNoLocks;
    // A status not kept is asked again next time, and so are these.
    entry.nGeneration = st.nGeneration;
}

bool CWallet::IsFromMe(COwnUnspentTx& entry) const
{
    if (entry.nFromMe < 0)
        entry.nFromMe = entry.ptx->GetDebit(OWNERSHIP_ALL) > 0 ? 1 : 0;
    return entry.nFromMe != 0;
}

const CWalletTxStatus& CWallet::TxStatus(const CWalletTx& wtx) const
{
    LOCK2(cs_main, cs_wallet);
    return TxStatusLocked(wtx, CurrentStatusGeneration());
}

const CWalletTxStatus& CWallet::TxStatusLocked(const CWalletTx& wtx, uint64_t nGeneration) const
{
    CWalletTxStatus& st = wtx.status;
    if (st.nGeneration == nGeneration)
        return st;
    CWalletChainView& chain = Chain();
    st.fFinal = chain.IsFinal(wtx);
    const CWalletChainView::CTxDepths depths = chain.ReadDepths(wtx);
    st.nBranchDepth = depths.nBranch;
    st.nDepthNoLocks = depths.nNoLocks;
    st.nDepth = depths.nWithLocks;
    st.nBlocksToMaturity = depths.nToMaturity;
    // A transaction not final yet may become final with the clock alone.
    bool fKeep = st.fFinal;
    st.fTrusted = ComputeTrust(wtx, st, fKeep);
    if (fKeep) {
        st.nGeneration = nGeneration;
    } else {
        st.nGeneration = 0;
        ++nStatusUnkept;
    }
    return st;
}
