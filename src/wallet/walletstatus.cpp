// The wallet's cached answers about its transactions: each transaction's finality, depths,
// maturity and trust, kept per (best block, key-store epoch) and dropped with the transaction's
// own cached amounts, so that a send or a balance reads them instead of asking the chain again
// for every transaction. cs_main, then cs_wallet, guard them.
#include "wallet/walletstatus.h"

#include "wallet/coinselection.h"
#include "wallet/walletmixing.h"
#include "wallet/walletsettings.h"

// Returns the number under which cached statuses count as current. It compares the best block's
// hash, the key-store epoch and the change-confirm setting with the values seen last. A difference
// in one of them moves the number on, which makes the statuses kept under the old number stale at
// once, without visiting a single transaction.
uint64_t CWalletStatus::CurrentStatusGeneration() const
{
    AssertLockHeld(cs_main);
    AssertLockHeld(wallet.cs_wallet);
    const CBlockIndexEntry* pentryTip = wallet.Chain().BestEntry();
    const uint256 hashTip = pentryTip ? pentryTip->GetBlockHash() : uint256();
    const uint64_t nEpoch = wallet.nStatusEpoch.load(std::memory_order_relaxed);
    const bool fChangeConfirm = fRequireChangeConfirm;
    // The test for 0 forces a step on the first call, so the number returned starts at 1. Zero
    // stays free to mark a status that must be asked again.
    if (wallet.nStatusGeneration == 0 || hashTip != wallet.hashStatusTip ||
        nEpoch != wallet.nStatusEpochSeen || fChangeConfirm != wallet.fStatusChangeConfirm) {
        wallet.hashStatusTip = hashTip;
        wallet.nStatusEpochSeen = nEpoch;
        wallet.fStatusChangeConfirm = fChangeConfirm;
        ++wallet.nStatusGeneration;
        wallet.CountWalletChange();
    }
    return wallet.nStatusGeneration;
}

// Trust of a transaction not yet in a block: the wallet funded it, and every input spends an
// output of a wallet transaction that the wallet can sign for. An input whose transaction the
// wallet does not hold (yet) makes the answer one to ask again.
bool CWalletStatus::ComputeTrust(const CWalletTx& wtx, const CWalletTxStatus& st, bool& fKeep) const
{
    // Finality and depth come from st, so the caller must have filled them in first. Depth then
    // decides unless it is 0: 1 or more is trusted, below 0 is not, and depth 0 goes on to the
    // inputs.
    if (!st.fFinal)
        return false;
    if (st.nDepth >= 1)
        return true;
    if (st.nDepth < 0)
        return false;
    // This setting is part of the status generation, so switching it also drops the trust kept
    // under its other value.
    if (fRequireChangeConfirm || wtx.GetDebit(OWNERSHIP_ALL) <= 0)
        return false;
    for (const CTxIn& txin : wtx.vin) {
        const auto it = wallet.mapWallet.find(txin.prevout.hash);
        // The output index is checked as well as the transaction, because the ownership test below
        // reads vout at that position.
        if (it == wallet.mapWallet.end() || txin.prevout.n >= it->second.vout.size()) {
            fKeep = false;
            return false;
        }
        if (wallet.IsMineOutput(it->second.vout[txin.prevout.n]) != OwnershipSpendable)
            return false;
    }
    return true;
}

// Reads the ownership of all outputs in one go and keeps it with the transaction until the
// wallet's ownership count moves or the number of outputs differs. The index i must be below
// vout.size(); it is not checked here.
KeyOwnership CWalletStatus::OutputOwnership(const CWalletTx& wtx, unsigned int i) const
{
    AssertLockHeld(wallet.cs_wallet);
    const uint64_t nCount = wallet.nOwnershipChanges.load(std::memory_order_relaxed);
    if (wtx.nOwnershipRead != nCount || wtx.vOutputOwnership.size() != wtx.vout.size()) {
        wtx.vOutputOwnership.resize(wtx.vout.size());
        for (size_t n = 0; n < wtx.vout.size(); n++)
            wtx.vOutputOwnership[n] = static_cast<uint8_t>(wallet.IsMineOutput(wtx.vout[n]));
        wtx.nOwnershipRead = nCount;
    }
    return static_cast<KeyOwnership>(wtx.vOutputOwnership[i]);
}

namespace {

// Past this many notes between two uses, walking every transaction again is as cheap.
constexpr size_t MAX_OWN_UNSPENT_NOTES = 65536;

}  // namespace

// Notes the transaction's hash, not its new state: OwnUnspentIndex reads the state when it next
// runs. While neither index is kept there is nothing to catch up, so the hash is not even
// computed.
void CWalletStatus::NoteTxChanged(const CWalletTx& wtx) const
{
    wallet.CountWalletChange();
    const bool fIndex = wallet.fOwnUnspentKept.load(std::memory_order_relaxed);
    const bool fShares = wallet.fTrustedSharesKept.load(std::memory_order_relaxed);
    if (!fIndex && !fShares)
        return;
    const uint256 hash = wtx.GetHash();
    LOCK(wallet.cs_ownUnspentNotes);
    if (fIndex) {
        // At the limit the index is given up: with 65536 hashes noted, the next change clears them
        // and lowers the flag. OwnUnspentIndex then walks the whole wallet, and until it does,
        // changes leave no note for it.
        if (wallet.setOwnUnspentNoted.size() >= MAX_OWN_UNSPENT_NOTES) {
            wallet.fOwnUnspentKept.store(false, std::memory_order_relaxed);
            wallet.setOwnUnspentNoted.clear();
        } else {
            wallet.setOwnUnspentNoted.insert(hash);
        }
    }
    if (fShares) {
        if (wallet.setTrustedNoted.size() >= MAX_OWN_UNSPENT_NOTES) {
            wallet.fTrustedSharesKept.store(false, std::memory_order_relaxed);
            wallet.setTrustedNoted.clear();
        } else {
            wallet.setTrustedNoted.insert(hash);
        }
    }
}

bool CWalletStatus::HasOwnUnspentOutput(const CWalletTx& wtx) const
{
    AssertLockHeld(wallet.cs_wallet);
    COwnUnspentTx entry;
    return ReadOwnUnspent(wtx, entry);
}

// Builds the entry from scratch. An output counts when it is unspent, has a value above zero and
// belongs to the wallet in some form. The entry points at wtx instead of copying it, so it is
// usable only while the wallet holds that transaction.
bool CWalletStatus::ReadOwnUnspent(const CWalletTx& wtx, COwnUnspentTx& entry) const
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
        // The array is full and one more output counts. It is not stored; the flag tells readers
        // that the array is not the whole list, and the scan can stop.
        if (entry.nOutputs == COwnUnspentTx::MAX_KEPT_OUTPUTS) {
            entry.fManyOutputs = true;
            break;
        }
        entry.outputs[entry.nOutputs++] = {wtx.vout[i].nValue, i, static_cast<uint8_t>(mine)};
    }
    return fAny;
}

// Brings the index of transactions and the index of send coins up to date together, then hands out
// the first. It either walks the whole wallet or reads again just the transactions noted since the
// last call.
COwnUnspentIndex& CWalletStatus::OwnUnspentIndex() const
{
    AssertLockHeld(wallet.cs_wallet);
    std::set<uint256> setNoted;
    {
        LOCK(wallet.cs_ownUnspentNotes);
        // Taking the notes out by a swap holds their lock briefly. A change noted from here on
        // lands in the emptied set and waits for the next call.
        setNoted.swap(wallet.setOwnUnspentNoted);
    }
    const uint64_t nOwnership = wallet.nOwnershipChanges.load(std::memory_order_relaxed);
    COwnUnspentTx entry;
    // A moved ownership count also forces the walk, since it can alter outputs of transactions
    // that were not noted. The walk reads everything as it is now, so the notes just taken are not
    // needed on this path.
    if (!wallet.fOwnUnspentKept.load(std::memory_order_relaxed) ||
        nOwnership != wallet.nOwnUnspentOwnership) {
        // Kept from before the walk: a change during it is noted.
        wallet.fOwnUnspentKept.store(true, std::memory_order_relaxed);
        wallet.nOwnUnspentOwnership = nOwnership;
        wallet.indexOwnUnspent.Clear();
        std::vector<CSendCoin> vCoins;
        for (const auto& item : wallet.mapWallet) {
            if (ReadOwnUnspent(item.second, entry)) {
                wallet.indexOwnUnspent.Append(item.first, entry);
                PutSendCoins(item.first, item.second, &vCoins);
            }
        }
        wallet.indexSendCoins.Rebuild(std::move(vCoins));
        return wallet.indexOwnUnspent;
    }
    bool fGone = false;
    for (const uint256& hash : setNoted) {
        const auto it = wallet.mapWallet.find(hash);
        if (it != wallet.mapWallet.end() && ReadOwnUnspent(it->second, entry)) {
            wallet.indexOwnUnspent.Put(hash, entry);
        } else if (wallet.indexOwnUnspent.Erase(hash) && it == wallet.mapWallet.end()) {
            fGone = true;
        }
        // This runs even when no own unspent output is left, because PutSendCoins is what removes
        // the coins that have since been spent.
        if (it != wallet.mapWallet.end())
            PutSendCoins(hash, it->second);
    }
    if (fGone) {
        // A transaction gone from the wallet with coins kept took the values they are found by
        // (a transaction being built is noted before the wallet holds it, and had none).
        std::vector<CSendCoin> vCoins;
        for (const auto& item : wallet.indexOwnUnspent)
            PutSendCoins(item.first, *item.second.ptx, &vCoins);
        wallet.indexSendCoins.Rebuild(std::move(vCoins));
    }
    return wallet.indexOwnUnspent;
}

// The send-coin index finds a coin by value, hash and output number, so an update needs the
// transaction's outputs at hand. A rebuild skips the lookups and collects the coins for the caller
// to hand over in one piece.
void CWalletStatus::PutSendCoins(const uint256& hash, const CWalletTx& wtx,
                                 std::vector<CSendCoin>* pvRebuild) const
{
    for (unsigned int i = 0; i < wtx.vout.size(); i++) {
        const int64_t nValue = wtx.vout[i].nValue;
        // A spent or valueless output is treated like a foreign one, so the branch below erases
        // its coin if one is kept.
        const KeyOwnership mine =
            wtx.IsSpent(i) || nValue <= 0 ? OwnershipNone : OutputOwnership(wtx, i);
        CSendCoin* pcoin = pvRebuild ? nullptr : wallet.indexSendCoins.Find(nValue, hash, i);
        if (mine == OwnershipNone) {
            if (pcoin)
                wallet.indexSendCoins.Erase(nValue, hash, i);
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
            wallet.indexSendCoins.Replace(*pcoin, coin);
        else
            wallet.indexSendCoins.Insert(coin);
    }
}

// The indexes are refreshed first; without that, coins changed since the last use would be listed
// as they were.
std::vector<std::pair<int64_t, COutPoint>> CWalletStatus::KeptSendCoins() const
{
    AssertLockHeld(wallet.cs_wallet);
    (void)OwnUnspentIndex();
    std::vector<std::pair<int64_t, COutPoint>> vCoins;
    wallet.indexSendCoins.WalkInValueOrder([&](const CSendCoin& coin) {
        vCoins.emplace_back(coin.nValue, COutPoint(coin.hash, coin.n));
        return true;
    });
    return vCoins;
}

void CWalletStatus::ReadSendCoinFacts(CSendCoin& coin, uint64_t nGeneration) const
{
    AssertLockHeld(cs_main);
    AssertLockHeld(wallet.cs_wallet);
    if (coin.nGeneration == nGeneration)
        return;
    const CWalletTxStatus& st = TxStatusLocked(*coin.ptx, nGeneration);
    // Just coinbase and coinstake outputs have to mature, so the blocks left are ignored for other
    // transactions.
    const bool fMaturing = coin.fGenerated && st.nBlocksToMaturity > 0;
    const int nDepth = st.nDepthNoLocks;
    const bool fSpendable = coin.nMine == OwnershipSpendable;
    // Asked of the coins a tier could take only, as the lists ask it.
    const bool fConfirmed = st.fFinal && st.fTrusted && !fMaturing && nDepth > 0;
    const bool fChange = !fConfirmed && !coin.fGenerated && nDepth == 0 && st.fTrusted;
    // GetDebit is asked last, and just for coins where the answer can matter: unconfirmed change,
    // or confirmed coins the wallet can sign for.
    coin.fFromMe = (fChange || (fConfirmed && fSpendable)) && coin.ptx->GetDebit(OWNERSHIP_ALL) > 0;
    for (int nSwift = 0; nSwift < 2; nSwift++) {
        // The two lists of ListSendCandidates: the confirmed coins, then the unconfirmed change.
        bool fOffered = false;
        // The second list wants 10 confirmations: a coin at depth 12 enters both lists, one at
        // depth 3 only the first.
        if (fConfirmed && !(nSwift && nDepth < 10)) {
            coin.nDepth[nSwift] = nDepth;
            fOffered = true;
        } else if (!nSwift && fChange && coin.fFromMe) {
            coin.nDepth[nSwift] = 0;
            fOffered = true;
        }
        // CONFIRMATION_TIER_COUNT stands for no tier. A coin gets it when it is not offered,
        // cannot be signed for, or has a denomination value; nDepth is then not meaningful for
        // this list.
        coin.nFirstTier[nSwift] =
            static_cast<uint8_t>(fOffered && fSpendable && !coin.fDenominated
                                     ? FirstConfirmationTier(coin.nDepth[nSwift], coin.fFromMe)
                                     : CONFIRMATION_TIER_COUNT);
    }
    coin.nGeneration = st.nGeneration;
}

void CWalletStatus::ReadListFacts(COwnUnspentTx& entry, uint64_t nGeneration) const
{
    AssertLockHeld(cs_main);
    AssertLockHeld(wallet.cs_wallet);
    if (entry.nGeneration == nGeneration)
        return;
    const CWalletTxStatus& st = TxStatusLocked(*entry.ptx, nGeneration);
    entry.fFinal = st.fFinal;
    entry.fTrusted = st.fTrusted;
    entry.fMaturing = entry.fGenerated && st.nBlocksToMaturity > 0;
    // Minus one means not asked yet. IsFromMe fills it in on first need, so a listing that does
    // not care never pays for GetDebit.
    entry.nFromMe = -1;
    entry.nDepth = st.nDepth;
    entry.nDepthNoLocks = st.nDepthNoLocks;
    // A status not kept is asked again next time, and so are these.
    entry.nGeneration = st.nGeneration;
}

bool CWalletStatus::IsFromMe(COwnUnspentTx& entry) const
{
    AssertLockHeld(wallet.cs_wallet);
    if (entry.nFromMe < 0)
        entry.nFromMe = entry.ptx->GetDebit(OWNERSHIP_ALL) > 0 ? 1 : 0;
    return entry.nFromMe != 0;
}

const CWalletTxStatus& CWalletStatus::TxStatus(const CWalletTx& wtx) const
{
    LOCK2(cs_main, wallet.cs_wallet);
    return TxStatusLocked(wtx, CurrentStatusGeneration());
}

// Returns the transaction's own status record, refreshed when its generation is not the one passed
// in. A later refresh rewrites that same record, so callers should not expect an old answer to
// survive in the reference.
const CWalletTxStatus& CWalletStatus::TxStatusLocked(const CWalletTx& wtx,
                                                     uint64_t nGeneration) const
{
    AssertLockHeld(cs_main);
    AssertLockHeld(wallet.cs_wallet);
    CWalletTxStatus& st = wtx.status;
    if (st.nGeneration == nGeneration)
        return st;
    CWalletChainView& chain = wallet.Chain();
    st.fFinal = chain.IsFinal(wtx);
    const CWalletChainView::CTxDepths depths = chain.ReadDepths(wtx);
    st.nBranchDepth = depths.nBranch;
    st.nDepthNoLocks = depths.nNoLocks;
    st.nDepth = depths.nWithLocks;
    st.nBlocksToMaturity = depths.nToMaturity;
    // A transaction not final yet may become final with the clock alone.
    bool fKeep = st.fFinal;
    // Finality and depth must be stored in st before this call, because ComputeTrust reads them
    // there. It can also lower fKeep when an input is unknown.
    st.fTrusted = ComputeTrust(wtx, st, fKeep);
    if (fKeep) {
        st.nGeneration = nGeneration;
    } else {
        // Generation 0 matches no number that CurrentStatusGeneration returns, so the next caller
        // asks the chain again.
        st.nGeneration = 0;
        ++wallet.nStatusUnkept;
    }
    return st;
}
