// The nine balances and the mixed one, the mixing balances, the trusted balance kept across
// changes, getinfo's figures with the answers published for readers without locks, and the
// balances and groups of linked addresses.
#include "wallet/walletbalance.h"

#include "util/time.h"
#include "wallet/walletmixing.h"

#include <atomic>
#include <memory>
#include <set>
#include <vector>

// The status generation call is made for its side effect and its result is dropped. Loading
// nWalletChanges before it could give a key with the count from before a new best block was
// noticed.
CWalletBalance::CBalanceKey CWalletBalance::CurrentBalanceKey() const
{
    // First: a new best block raises the change count.
    (void)wallet.CurrentStatusGeneration();
    // Rounds and lite mode are settings that can change while the wallet's change count stands
    // still, so they are compared as well.
    return CBalanceKey{wallet.nWalletChanges.load(std::memory_order_relaxed), nVeilmixRounds.load(),
                       fLiteMode.load()};
}

// Walks the whole wallet under one status generation and then decides whether the sums may be
// kept. A false result does not make the sums useless: callers still return them, but the next
// call walks again.
bool CWalletBalance::VisitStatuses(
    const std::function<void(const CWalletTx&, const CWalletTxStatus&)>& visit,
    CBalanceKey& keyRet) const
{
    // Taken before the walk, so that a change made during it shows. If the count is 41 here and 42
    // at the end, the keys differ and sums that may mix both states are not stored.
    keyRet = CurrentBalanceKey();
    const uint64_t nGeneration = wallet.CurrentStatusGeneration();
    const uint64_t nUnkeptBefore = wallet.nStatusUnkept;
    for (const auto& entry : wallet.mapWallet)
        visit(entry.second, wallet.TxStatusLocked(entry.second, nGeneration));
    return wallet.nStatusUnkept == nUnkeptBefore && CurrentBalanceKey() == keyRet;
}

// A transaction that is not final is unconfirmed at any depth. A final one has to be untrusted at
// a depth of exactly 0, so a final, untrusted one at depth -1 is neither trusted nor unconfirmed
// and adds to neither sum.
bool CWalletBalance::IsUnconfirmedTx(const CWalletTxStatus& st)
{
    return !st.fFinal || (!st.fTrusted && st.nDepth == 0);
}

// Trust alone is not enough: a generated coin with 3 blocks left to mature is left out even when
// its status is trusted.
bool CWalletBalance::CountsAsTrustedCredit(const CWalletTxStatus& st)
{
    return st.nBlocksToMaturity <= 0 && st.fTrusted;
}

// A maturing coin that is at depth 0 or below counts in neither the stake nor the newly minted
// sum, as its block is not in the main chain.
bool CWalletBalance::IsImmatureInChain(const CWalletTxStatus& st)
{
    return st.nBlocksToMaturity > 0 && st.nDepth > 0;
}

// Each transaction adds to the sums it counts in: the available credit of coins that count to the
// trusted or the unconfirmed ones (never both: trust needs finality); maturing generated coins,
// by the depth in the main chain alone, to the immature ones, and by the depth that counts
// instant locks to the stake and the newly minted amount.
CWalletBalances CWalletBalance::GetBalances() const
{
    // ReadInfoFigures calls this with both locks already held, so they have to be recursive, and
    // the order cs_main before cs_wallet must stay the same in both.
    LOCK2(cs_main, wallet.cs_wallet);
    if (CurrentBalanceKey() == keyBalances) {
        // Published again: the tip may have come back to the block the sums were made at.
        PublishBalances(keyBalances, balancesKept);
        return balancesKept;
    }
    // Read once so that the whole walk uses one mode; in lite mode nMixed stays 0.
    const bool fLite = fLiteMode;
    // Without watch-only scripts no output is watch-only.
    const bool fWatch = wallet.HasAnyWatchScript();
    CWalletBalances b;
    const auto visit = [&](const CWalletTx& wtx, const CWalletTxStatus& st) {
        // Mature and maturing transactions go separate ways: this branch always returns, so
        // nothing below it sees a mature one. A mature transaction that is neither trusted nor
        // unconfirmed adds nothing.
        if (st.nBlocksToMaturity <= 0) {
            if (CountsAsTrustedCredit(st)) {
                b.nTrusted += wtx.CountingAvailableCredit();
                if (fWatch)
                    b.nWatchOnly += wtx.CountingAvailableWatchOnlyCredit();
                if (!fLite)
                    b.nMixed += wtx.CountingAnonymizedCredit();
            } else if (IsUnconfirmedTx(st)) {
                b.nUnconfirmed += wtx.CountingAvailableCredit();
                if (fWatch)
                    b.nUnconfirmedWatchOnly += wtx.CountingAvailableWatchOnlyCredit();
            }
            return;
        }
        // The two depths can differ. With nBranchDepth 0 and nDepth raised above 0 by instant
        // locks, a maturing coinstake is skipped here but still counted in nStake below.
        if (st.nBranchDepth > 0) {
            if (wtx.IsCoinbaseTx())
                b.nImmature += wtx.GetImmatureCredit();
            b.nImmatureWatchOnly += wtx.GetImmatureWatchOnlyCredit();
        }
        if (!IsImmatureInChain(st))
            return;
        if (wtx.IsCoinstakeTx()) {
            b.nStake += wallet.GetCredit(wtx, OWNERSHIP_ALL);
            b.nWatchOnlyStake += wallet.GetCredit(wtx, OWNERSHIP_WATCH_ONLY);
        } else {
            b.nNewlyMinted += wallet.GetCredit(wtx, OWNERSHIP_ALL);
        }
    };
    CBalanceKey key;
    // The kept sums and their key are replaced together or not at all, since a new key beside old
    // sums would pass the test at the top of the next call.
    if (VisitStatuses(visit, key)) {
        keyBalances = key;
        balancesKept = b;
        PublishBalances(key, b);
    }
    return b;
}

// Lite mode answers with a default result before any lock is taken. Otherwise it works as
// GetBalances does, with a key of its own, so either set of sums can be current while the other is
// stale.
CMixingBalances CWalletBalance::GetMixingBalances() const
{
    if (fLiteMode)
        return CMixingBalances();
    LOCK2(cs_main, wallet.cs_wallet);
    if (CurrentBalanceKey() == keyMixingBalances)
        return mixingBalancesKept;
    CMixingBalances m;
    const auto visit = [&](const CWalletTx& wtx, const CWalletTxStatus& st)
                           EXCLUSIVE_LOCKS_REQUIRED(cs_main) {
                               // Trust limits the mixable amount alone. The denominated credit is
                               // asked for every transaction, with the first argument choosing
                               // which of the two denominated sums it goes to.
                               if (st.fTrusted)
                                   m.nMixable += wtx.GetAnonamizableCredit(true);
                               m.nDenominated += wtx.GetDenominatedCredit(false, true);
                               m.nDenominatedUnconfirmed += wtx.GetDenominatedCredit(true, true);
                           };
    CBalanceKey key;
    if (VisitStatuses(visit, key)) {
        keyMixingBalances = key;
        mixingBalancesKept = m;
    }
    return m;
}

// Alone after a change, the trusted sum is all a getbalance or a send check waits for: the kept
// shares brought up to date, kept under its own key, instead of all ten sums. A send changes a
// few transactions, so its funds check reads those rather than the whole wallet.
int64_t CWalletBalance::GetBalance() const
{
    LOCK2(cs_main, wallet.cs_wallet);
    const CBalanceKey keyNow = CurrentBalanceKey();
    // The cheapest answers come first: the full sums if they are current, then the trusted sum
    // kept alone, and the per-transaction shares if neither key matches.
    if (keyNow == keyBalances)
        return balancesKept.nTrusted;
    if (keyNow == keyTrustedBalance)
        return nTrustedBalanceKept;
    const uint64_t nUnkeptBefore = wallet.nStatusUnkept;
    const int64_t nTrusted = KeptTrustedSum();
    const CBalanceKey key = CurrentBalanceKey();
    // The same test as in VisitStatuses, repeated because KeptTrustedSum does not go through it.
    // When it fails, the sum is returned but neither kept nor published.
    if (wallet.nStatusUnkept == nUnkeptBefore && key == keyNow) {
        keyTrustedBalance = key;
        nTrustedBalanceKept = nTrusted;
        const CUnlockedKey keyUnlocked = UnlockedKeyOf(key);
        // The unlocked key is worked out before this lock is taken, because nothing else may be
        // acquired under the leaf lock.
        LOCK(cs_keptAnswers);
        keptAnswers.keyTrusted = keyUnlocked;
        keptAnswers.nTrusted = nTrusted;
    }
    return nTrusted;
}

// Updates the sum by difference. With shares of 5 and 3 the sum is 8; if the first transaction is
// noted as changed and now has no credit, its 5 is subtracted, no new share is stored and the
// result is 3.
int64_t CWalletBalance::KeptTrustedSum() const
{
    const uint64_t nGeneration = wallet.CurrentStatusGeneration();
    const uint64_t nOwnership = wallet.nOwnershipChanges.load(std::memory_order_relaxed);
    std::set<uint256> setNoted;
    {
        LOCK(wallet.cs_ownUnspentNotes);
        // The swap takes the noted hashes and empties the wallet's set in one step under its lock.
        // A change noted afterwards lands in the emptied set and is handled by the next call.
        setNoted.swap(wallet.setTrustedNoted);
    }
    // The noted hashes are already out of the wallet's set here, so an exception halfway would
    // lose them. The handler clears fTrustedSharesKept, which makes the next call read the whole
    // wallet again.
    try {
        if (!wallet.fTrustedSharesKept.load(std::memory_order_relaxed) ||
            nGeneration != nTrustedSharesGeneration || nOwnership != nTrustedSharesOwnership) {
            // Kept from before the walk: a change during it is noted.
            wallet.fTrustedSharesKept.store(true, std::memory_order_relaxed);
            mapTrustedShares.clear();
            setTrustedUnkept.clear();
            nTrustedSharesSum = 0;
            for (const auto& item : wallet.mapWallet)
                ReadTrustedShare(item.first, item.second, nGeneration);
        } else {
            // Transactions whose status was not kept join the noted ones, and the set removes
            // duplicates, so none is read twice. The loop runs over this separate set because its
            // body changes setTrustedUnkept.
            setNoted.insert(setTrustedUnkept.begin(), setTrustedUnkept.end());
            for (const uint256& hash : setNoted) {
                const auto itShare = mapTrustedShares.find(hash);
                // The old share has to leave both the map and the sum before the new reading, as
                // ReadTrustedShare adds without looking for an earlier entry.
                if (itShare != mapTrustedShares.end()) {
                    nTrustedSharesSum -= itShare->second;
                    mapTrustedShares.erase(itShare);
                }
                // Erased before the reading, which puts the hash back if its status is still not
                // kept.
                setTrustedUnkept.erase(hash);
                const auto it = wallet.mapWallet.find(hash);
                // A hash no longer in the wallet just loses its share.
                if (it != wallet.mapWallet.end())
                    ReadTrustedShare(hash, it->second, nGeneration);
            }
        }
    } catch (...) {
        // A credit out of range: the shares read so far are not the whole answer.
        wallet.fTrustedSharesKept.store(false, std::memory_order_relaxed);
        throw;
    }
    // Recorded after a complete pass, with the values read at the start, so a later generation or
    // ownership change triggers a full reading.
    nTrustedSharesGeneration = nGeneration;
    nTrustedSharesOwnership = nOwnership;
    return nTrustedSharesSum;
}

// The caller must have removed any share already held for this hash, otherwise its amount would be
// counted twice in nTrustedSharesSum.
void CWalletBalance::ReadTrustedShare(const uint256& hash, const CWalletTx& wtx,
                                      uint64_t nGeneration) const
{
    const CWalletTxStatus& st = wallet.TxStatusLocked(wtx, nGeneration);
    // A status not kept may change without a note: it is read again at every call.
    if (st.nGeneration != nGeneration)
        setTrustedUnkept.insert(hash);
    if (!CountsAsTrustedCredit(st))
        return;
    const int64_t nShare = wtx.CountingAvailableCredit();
    // Zero shares are not stored, so a hash missing from the map means that it adds nothing to the
    // sum.
    if (nShare == 0)
        return;
    mapTrustedShares[hash] = nShare;
    nTrustedSharesSum += nShare;
}

// Unlike CurrentBalanceKey, this does not make the wallet notice a new best block, so nChanges may
// lag behind the chain. The tip's own change count in the key covers that gap.
CWalletBalance::CUnlockedKey CWalletBalance::UnlockedKeyNow() const
{
    CUnlockedKey key;
    key.nTipChanges = wallet.Chain().BestBlockChanges();
    key.nChanges = wallet.nWalletChanges.load();
    key.nRounds = nVeilmixRounds.load();
    key.fLite = fLiteMode.load();
    key.fChangeConfirm = fRequireChangeConfirm.load();
    return key;
}

// Changes, rounds and lite mode are copied from the key of the sums instead of being loaded again.
// A setting switched since then must not label old sums with the new value.
CWalletBalance::CUnlockedKey CWalletBalance::UnlockedKeyOf(const CBalanceKey& key) const
{
    CUnlockedKey keyRet;
    keyRet.nTipChanges = wallet.Chain().BestBlockChanges();
    keyRet.nChanges = key.nChanges;
    keyRet.nRounds = key.nRounds;
    keyRet.fLite = key.fLite;
    // As the statuses the sums read were computed.
    keyRet.fChangeConfirm = wallet.fStatusChangeConfirm;
    return keyRet;
}

// Key and sums are written under one lock, so a reader cannot pair new sums with an old key.
// Publishing unchanged sums again matters when the tip count went from 7 to 9 and the tip is back
// at the same block: readers now look for 9.
void CWalletBalance::PublishBalances(const CBalanceKey& key, const CWalletBalances& balances) const
{
    const CUnlockedKey keyUnlocked = UnlockedKeyOf(key);
    LOCK(cs_keptAnswers);
    keptAnswers.keyBalances = keyUnlocked;
    keptAnswers.balances = balances;
}

CWalletInfoFigures CWalletBalance::ReadInfoFigures()
{
    LOCK2(cs_main, wallet.cs_wallet);
    CWalletInfoFigures figures;
    figures.balances = GetBalances();
    // After the sums, which may count a new best block as a change of the wallet.
    const uint64_t nChanges = wallet.nWalletChanges.load();
    // Both counts are taken before the facts they stand for, so a change in between leaves an
    // older count and readers miss instead of accepting a mixture.
    const uint64_t nPool = wallet.nPoolChanges.load();
    figures.nVersion = wallet.nWalletVersion;
    figures.nOldestPoolTime = wallet.OldestPoolKeyTime();
    figures.nPoolSize = static_cast<int64_t>(wallet.setKeyPool.size());
    // An empty pool that a call could top up is not kept: the next call tries again.
    const bool fPoolEmpty = wallet.setKeyPool.empty();
    // The caller still gets its figures. An empty pool of a locked or not file-backed wallet is
    // published, with fPoolEmpty set.
    if (fPoolEmpty && wallet.fFileBacked && !wallet.IsLocked())
        return figures;
    // The balances are not written here because GetBalances has published them under their own
    // key; ReadKeptInfoFigures needs both parts to match.
    LOCK(cs_keptAnswers);
    keptAnswers.nFactsChanges = nChanges;
    keptAnswers.nFactsPoolChanges = nPool;
    keptAnswers.nVersion = figures.nVersion;
    keptAnswers.nPoolSize = figures.nPoolSize;
    keptAnswers.nOldestPoolTime = figures.nOldestPoolTime;
    keptAnswers.fPoolEmpty = fPoolEmpty;
    return figures;
}

uint64_t CWalletBalance::NewKeptInstance()
{
    static std::atomic<uint64_t> nLast{0};
    // fetch_add returns the value before the addition, so the first wallet gets 1 and 0 stays free
    // to mean that nothing was copied.
    return nLast.fetch_add(1) + 1;
}

// A thread that alternates between two wallets empties its copy at each switch, which costs it the
// lock again but cannot mix their answers. The reference belongs to the calling thread and must
// not be handed to another.
CWalletBalance::CThreadKeptAnswers& CWalletBalance::ThisThreadsKeptAnswers() const
{
    thread_local CThreadKeptAnswers mine;
    if (mine.nWallet != nKeptInstance) {
        mine = CThreadKeptAnswers();
        mine.nWallet = nKeptInstance;
    }
    return mine;
}

// False means that no current answer is published and the caller has to take the locked way
// through ReadInfoFigures; figuresRet is then untouched.
bool CWalletBalance::ReadKeptInfoFigures(CWalletInfoFigures& figuresRet) const
{
    const CUnlockedKey keyNow = UnlockedKeyNow();
    // A count of 0 is also what a default key holds, so it can never serve as proof that an answer
    // is current.
    if (keyNow.nTipChanges == 0)
        return false;
    const uint64_t nPool = wallet.nPoolChanges.load();
    CThreadKeptAnswers& mine = ThisThreadsKeptAnswers();
    if (!mine.fInfo || !(mine.keyInfo == keyNow) || mine.nInfoPoolChanges != nPool) {
        LOCK(cs_keptAnswers);
        const CKeptAnswers& k = keptAnswers;
        // All checks come before the first write to the thread's copy, so a miss leaves the
        // earlier copy and its key consistent.
        if (!(k.keyBalances == keyNow) || k.nFactsChanges != keyNow.nChanges ||
            k.nFactsPoolChanges != nPool)
            return false;
        mine.fInfo = true;
        mine.keyInfo = keyNow;
        mine.nInfoPoolChanges = nPool;
        mine.info.balances = k.balances;
        mine.info.nVersion = k.nVersion;
        mine.info.nPoolSize = k.nPoolSize;
        mine.info.nOldestPoolTime = k.nOldestPoolTime;
        mine.fPoolEmpty = k.fPoolEmpty;
    }
    figuresRet = mine.info;
    // Set in the caller's result and not in the thread's copy, so repeated calls without a wallet
    // change still show the current time.
    if (mine.fPoolEmpty)
        figuresRet.nOldestPoolTime = GetUnixTime();
    return true;
}

// Either published source will do: the trusted part of the full sums or the sum GetBalance
// published alone. On false, nBalanceRet is left as it was.
bool CWalletBalance::ReadKeptBalance(int64_t& nBalanceRet) const
{
    const CUnlockedKey keyNow = UnlockedKeyNow();
    if (keyNow.nTipChanges == 0)
        return false;
    CThreadKeptAnswers& mine = ThisThreadsKeptAnswers();
    if (!mine.fBalance || !(mine.keyBalance == keyNow)) {
        LOCK(cs_keptAnswers);
        if (keptAnswers.keyBalances == keyNow)
            mine.nBalance = keptAnswers.balances.nTrusted;
        else if (keptAnswers.keyTrusted == keyNow)
            mine.nBalance = keptAnswers.nTrusted;
        else
            return false;
        mine.fBalance = true;
        mine.keyBalance = keyNow;
    }
    nBalanceRet = mine.nBalance;
    return true;
}

std::map<CTxDestination, int64_t> CWalletBalance::BalancesByAddress() const
{
    std::map<CTxDestination, int64_t> balances;
    LOCK2(cs_main, wallet.cs_wallet);
    for (const auto& entry : wallet.mapWallet) {
        const CWalletTx* pcoin = &entry.second;
        if (!wallet.Chain().IsFinal(*pcoin) || !pcoin->IsTrustedTx())
            continue;
        if ((pcoin->IsCoinbaseTx() || pcoin->IsCoinstakeTx()) &&
            wallet.Chain().BlocksUntilMature(*pcoin) > 0)
            continue;
        const int nDepth = wallet.Chain().GetChainDepth(*pcoin, true);
        // Transactions that spend the wallet's own coins count from depth 0, others from depth 1.
        // An incoming payment at depth 0 is therefore skipped, while change from an own send is
        // included.
        if (nDepth < (pcoin->GetDebit(OWNERSHIP_ALL) > 0 ? 0 : 1))
            continue;
        for (unsigned int i = 0; i < pcoin->vout.size(); i++) {
            if (wallet.IsMineOutput(pcoin->vout[i]) == OwnershipNone)
                continue;
            CTxDestination addr;
            if (!ExtractScriptDestination(pcoin->vout[i].scriptPubKey, addr))
                continue;
            // A spent output adds 0 but still creates the entry. Two outputs of 5 and 3 to one
            // address, with the 5 spent, give 3; with both spent, the address is listed with 0.
            balances[addr] += pcoin->IsSpent(i) ? 0 : pcoin->vout[i].nValue;
        }
    }
    return balances;
}

// Works in two stages: it collects small groups per transaction, from inputs spent together with
// their change and from single own outputs, and then joins the groups that overlap.
std::set<std::set<CTxDestination>> CWalletBalance::GroupLinkedAddresses() const
{
    AssertLockHeld(wallet.cs_wallet);
    std::set<std::set<CTxDestination>> groupings;
    std::set<CTxDestination> grouping;

    for (const auto& entry : wallet.mapWallet) {
        const CWalletTx* pcoin = &entry.second;
        // The first input decides whether the transaction is looked at as a spend; the others are
        // then tested one by one.
        if (!pcoin->vin.empty() && wallet.IsMineInput(pcoin->vin[0]) != OwnershipNone) {
            bool fAnyMine = false;
            for (const CTxIn& txin : pcoin->vin) {
                if (wallet.IsMineInput(txin) == OwnershipNone)
                    continue;
                const CWalletTx* prev = wallet.FindWalletTx(txin.prevout.hash);
                CTxDestination address;
                // The order matters: the previous transaction must exist and the index be in range
                // before its output is read.
                if (!prev || txin.prevout.n >= prev->vout.size() ||
                    !ExtractScriptDestination(prev->vout[txin.prevout.n].scriptPubKey, address))
                    continue;
                grouping.insert(address);
                fAnyMine = true;
            }
            // Change is linked only when an input address was found, as otherwise there is nothing
            // to tie it to.
            if (fAnyMine) {
                for (const CTxOut& txout : pcoin->vout) {
                    CTxDestination txoutAddr;
                    if (wallet.IsChange(txout) &&
                        ExtractScriptDestination(txout.scriptPubKey, txoutAddr))
                        grouping.insert(txoutAddr);
                }
            }
            if (!grouping.empty()) {
                groupings.insert(grouping);
                grouping.clear();
            }
        }

        // Own outputs also enter as groups of one, so that an address which received coins but
        // never spent any still appears.
        for (const CTxOut& txout : pcoin->vout) {
            CTxDestination address;
            if (wallet.IsMineOutput(txout) == OwnershipNone ||
                !ExtractScriptDestination(txout.scriptPubKey, address))
                continue;
            grouping.insert(address);
            groupings.insert(grouping);
            grouping.clear();
        }
    }

    // Merge groups that share an address, each merged group kept once.
    std::set<std::set<CTxDestination>*> uniqueGroupings;
    std::map<CTxDestination, std::set<CTxDestination>*> setmap;
    // Owns the merged sets, replaced ones included, until the function ends. Growing the vector
    // moves the owning pointers but not the sets, so the raw pointers elsewhere stay valid.
    std::vector<std::unique_ptr<std::set<CTxDestination>>> owned;
    // With {A}, {A,B} and {B,C}: {A} is stored, {A,B} hits and replaces it, and {B,C} hits {A,B}
    // through B, which leaves the single group {A,B,C}.
    for (const std::set<CTxDestination>& raw : groupings) {
        std::set<std::set<CTxDestination>*> hits;
        for (const CTxDestination& address : raw) {
            auto it = setmap.find(address);
            if (it != setmap.end())
                hits.insert(it->second);
        }
        owned.push_back(std::make_unique<std::set<CTxDestination>>(raw));
        std::set<CTxDestination>* merged = owned.back().get();
        for (std::set<CTxDestination>* hit : hits) {
            merged->insert(hit->begin(), hit->end());
            uniqueGroupings.erase(hit);
        }
        uniqueGroupings.insert(merged);
        // Addresses taken over from the hits must be redirected too, or a later group would find a
        // set already dropped from uniqueGroupings.
        for (const CTxDestination& element : *merged)
            setmap[element] = merged;
    }

    std::set<std::set<CTxDestination>> result;
    for (const std::set<CTxDestination>* group : uniqueGroupings)
        result.insert(*group);
    return result;
}
