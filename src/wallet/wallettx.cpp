// A wallet transaction's own bookkeeping (spent flags, caches, reserved values), its supporting
// transactions, its submission to the pool and relay, its record, and its cached amounts: trust
// before confirmation, the split into sent, received and fee, and the mixing credits.
#include "wallet/wallettx.h"

#include "script/standard.h"
#include "util/logging.h"
#include "validation/policy.h"
#include "wallet/wallet.h"
#include "wallet/walletdb.h"
#include "wallet/walletmixing.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>

// Returns the wallet-side members to a blank state and binds the transaction to pwalletIn, kept as
// a plain pointer, so the wallet must outlive its use here. The transaction's own inputs and
// outputs are left alone. Each cached amount is zeroed together with its flag.
void CWalletTx::Reset(const CWallet* pwalletIn)
{
    pwallet = pwalletIn;
    vtxPrev.clear();
    mapValue.clear();
    vOrderForm.clear();
    fTimeReceivedIsTxTime = 0;
    nTimeReceived = 0;
    nTimeSmart = 0;
    fFromMe = false;
    strFromAccount.clear();
    vfSpent.clear();
    fDebitCached = false;
    fCreditCached = false;
    fImmatureCreditCached = false;
    fAvailableCreditCached = false;
    fWatchDebitCached = false;
    fWatchCreditCached = false;
    fImmatureWatchCreditCached = false;
    fAvailableWatchCreditCached = false;
    fAnonamizableCreditCached = false;
    fAnonymizedCreditCached = false;
    fDenomUnconfCreditCached = false;
    fDenomConfCreditCached = false;
    fChangeCached = false;
    nDebitCached = 0;
    nCreditCached = 0;
    nImmatureCreditCached = 0;
    nAvailableCreditCached = 0;
    nAnonamizableCreditCached = 0;
    nAnonymizedCreditCached = 0;
    nDenomUnconfCreditCached = 0;
    nDenomConfCreditCached = 0;
    nWatchDebitCached = 0;
    nWatchCreditCached = 0;
    nImmatureWatchCreditCached = 0;
    nAvailableWatchCreditCached = 0;
    nChangeCached = 0;
    nMixingCreditRounds = 0;
    status = CWalletTxStatus();
    vOutputOwnership.clear();
    nOwnershipRead = 0;
    nOrderPos = -1;
}

// Lowers flags only; the old amounts stay in their members but go unread until a getter recomputes
// them. The wallet is told last, when the flags are already down, so whatever it reads in response
// is not a stale cache.
void CWalletTx::InvalidateCaches()
{
    fDebitCached = false;
    fCreditCached = false;
    fAvailableCreditCached = false;
    fAnonamizableCreditCached = false;
    fAnonymizedCreditCached = false;
    fDenomUnconfCreditCached = false;
    fDenomConfCreditCached = false;
    fWatchDebitCached = false;
    fWatchCreditCached = false;
    fAvailableWatchCreditCached = false;
    fImmatureWatchCreditCached = false;
    fChangeCached = false;
    status.nGeneration = 0;
    nOwnershipRead = 0;
    if (pwallet)
        pwallet->NoteTxChanged(*this);
}

// vfSpent may be shorter than vout, and an output beyond its end counts as unspent. With three
// outputs and one stored flag, output 2 gives false, while output 3 does not exist and throws.
bool CWalletTx::IsSpent(unsigned int nOut) const
{
    if (nOut >= vout.size())
        throw std::runtime_error("CWalletTx::IsSpent() : nOut out of range");
    return nOut < vfSpent.size() && vfSpent[nOut];
}

void CWalletTx::MarkSpent(unsigned int nOut)
{
    if (nOut >= vout.size())
        throw std::runtime_error("CWalletTx::MarkSpent() : nOut out of range");
    // Brings the flags to one per output before indexing; added entries start as unspent.
    vfSpent.resize(vout.size());
    // Only a real change drops the cache and notifies the wallet, so marking the same output twice
    // has no further effect. The available credit is dropped because CountingAvailableCredit reads
    // these flags through IsSpent.
    if (!vfSpent[nOut]) {
        vfSpent[nOut] = true;
        fAvailableCreditCached = false;
        if (pwallet)
            pwallet->NoteTxChanged(*this);
    }
}

// The mirror of MarkSpent, with the same range check and the same rule that only a real change has
// effects.
void CWalletTx::MarkUnspent(unsigned int nOut)
{
    if (nOut >= vout.size())
        throw std::runtime_error("CWalletTx::MarkUnspent() : nOut out of range");
    vfSpent.resize(vout.size());
    if (vfSpent[nOut]) {
        vfSpent[nOut] = false;
        fAvailableCreditCached = false;
        if (pwallet)
            pwallet->NoteTxChanged(*this);
    }
}

// Merges flags in one direction: an output can become spent here but never unspent. Only positions
// present in both vectors are compared, so own flags 0,1 merged with 1,0,1 become 1,1. The result
// tells whether any flag changed.
bool CWalletTx::UpdateSpent(const std::vector<bool>& vfNewSpent)
{
    bool fReturn = false;
    for (size_t i = 0; i < vfNewSpent.size() && i < vfSpent.size(); i++) {
        if (vfNewSpent[i] && !vfSpent[i]) {
            vfSpent[i] = true;
            fReturn = true;
            fAvailableCreditCached = false;
            if (pwallet)
                pwallet->NoteTxChanged(*this);
        }
    }
    return fReturn;
}

// Moves the values that were stored as text in mapValue into their members, leaving mapValue with
// the other entries. vout must already be filled, because without a "spent" entry the flags are
// sized from it and all set to fSpentSummary.
void CWalletTx::ApplyReservedValues(bool fSpentSummary)
{
    const auto itAccount = mapValue.find("fromaccount");
    strFromAccount = itAccount != mapValue.end() ? itAccount->second : std::string();

    const auto itSpent = mapValue.find("spent");
    vfSpent.clear();
    if (itSpent != mapValue.end()) {
        // One character per output, by position: "010" marks only output 1 as spent. Anything
        // other than '0' counts as spent.
        for (char c : itSpent->second)
            vfSpent.push_back(c != '0');
    } else {
        vfSpent.assign(vout.size(), fSpentSummary);
    }

    TakeOrderPosition(nOrderPos, mapValue);
    // A missing entry and text that does not start with a number both give 0.
    const auto itSmart = mapValue.find("timesmart");
    nTimeSmart = itSmart != mapValue.end()
                     ? static_cast<uint32_t>(std::strtoul(itSmart->second.c_str(), nullptr, 10))
                     : 0;

    // This has to follow the reads above, or the values would be lost before reaching their
    // members.
    for (const char* pszKey : {"fromaccount", "version", "spent", "n", "timesmart"})
        mapValue.erase(pszKey);
}

namespace {

// Submits the supporting copies the pool and the index do not know yet and that were not
// submitted already.
void SubmitUnknownCopies(CWalletChainView& chain, const std::vector<CAnchoredTx>& vtxPrev,
                         std::set<uint256>& setSubmitted)
{
    for (const CAnchoredTx& tx : vtxPrev) {
        // Minted transactions enter the chain only inside a block, so offering them to the pool
        // would be pointless.
        if (tx.IsCoinbaseTx() || tx.IsCoinstakeTx())
            continue;
        const uint256 hash = tx.GetHash();
        if (!setSubmitted.count(hash) && !chain.IsKnownTransaction(hash)) {
            (void)chain.AcceptToMemoryPool(tx);
            // Recorded whatever the pool answered, so a refused copy is not offered again in the
            // same pass.
            setSubmitted.insert(hash);
        }
    }
}

// Copies go before the transaction because the pool can judge it only when it can find the outputs
// being spent. The result is the pool's answer for wtx alone. Whether wtx was submitted before is
// not tested here; that is left to the caller.
bool SubmitWithCopies(CWalletChainView& chain, const CWalletTx& wtx,
                      std::set<uint256>& setSubmitted)
{
    SubmitUnknownCopies(chain, wtx.vtxPrev, setSubmitted);
    const bool fAccepted = chain.AcceptToMemoryPool(wtx);
    setSubmitted.insert(wtx.GetHash());
    return fAccepted;
}

// AcceptWithSupporting, passing over what setSubmitted holds (transactions submitted after their
// own ancestors) and adding what it submits: a pass that offers many transactions offers each
// once behind its ancestors, also when the pool refuses a whole chain.
bool AcceptWithSupportingOnce(const CWalletTx& wtx, std::set<uint256>& setSubmitted)
{
    CWalletChainView& chain = wtx.pwallet->Chain();
    // The wallet's own unconfirmed ancestors go first, deepest first, each once.
    std::vector<const CWalletTx*> vOrder;
    // Starting with the transaction's own hash keeps it out of the ancestor list, and an ancestor
    // reached through several inputs is still walked only once.
    std::set<uint256> setSeen{wtx.GetHash()};
    // A depth-first walk on an explicit stack, so a long unconfirmed chain cannot exhaust the call
    // stack. Each entry holds a transaction and the index of its next input to follow. If wtx
    // spends B and B spends A, the stack grows to wtx, B, A; A is finished first and vOrder
    // becomes A, B.
    std::vector<std::pair<const CWalletTx*, size_t>> vStack{{&wtx, 0}};
    while (!vStack.empty()) {
        auto& [pwtx, nNext] = vStack.back();
        // All inputs have been followed, so the ancestors this entry led to are already in vOrder
        // and it can take its place behind them.
        if (nNext == pwtx->vin.size()) {
            if (pwtx != &wtx)
                vOrder.push_back(pwtx);
            vStack.pop_back();
            continue;
        }
        // The index is advanced before the push below, which may reallocate vStack and leave pwtx
        // and nNext dangling. hashPrev stays valid, as it refers to the transaction's input and
        // not to the stack.
        const uint256& hashPrev = pwtx->vin[nNext++].prevout.hash;
        const CWalletTx* pprev = wtx.pwallet->FindWalletTx(hashPrev);
        // The walk ends at a transaction that is not the wallet's, was submitted already, is
        // minted, or is known to the chain; nothing behind such a one is looked at.
        if (pprev && !setSubmitted.count(hashPrev) && setSeen.insert(hashPrev).second &&
            !pprev->IsCoinbaseTx() && !pprev->IsCoinstakeTx() &&
            !chain.IsKnownTransaction(hashPrev))
            vStack.emplace_back(pprev, 0);
    }
    // This transaction's copies may support those ancestors, or need them: both orders.
    SubmitUnknownCopies(chain, wtx.vtxPrev, setSubmitted);
    // The set is tested again because an ancestor may meanwhile have gone in as a supporting copy.
    // A refusal does not stop the loop: the remaining ancestors and the transaction itself are
    // still offered.
    for (const CWalletTx* pwtx : vOrder) {
        if (!setSubmitted.count(pwtx->GetHash()))
            (void)SubmitWithCopies(chain, *pwtx, setSubmitted);
    }
    return SubmitWithCopies(chain, wtx, setSubmitted);
}

}  // namespace

// Rebuilds vtxPrev by walking back through the inputs, copying what the wallet does not hold. A
// copy less than three deep has its inputs followed too; a deeper one is copied and ends its
// branch. So a parent at depth 1 leads on to its own parent, and if that one is at depth 5 the
// walk stops there. A transaction already three deep itself gets no copies.
void CWalletTx::AddSupportingTransactions()
{
    vtxPrev.clear();
    CWalletChainView& chain = pwallet->Chain();
    LOCK(cs_main);
    const int nCopyDepth = 3;
    if (chain.SetMerkleBranch(*this, nullptr) < nCopyDepth) {
        std::vector<uint256> vWorkQueue;
        for (const CTxIn& txin : vin)
            vWorkQueue.push_back(txin.prevout.hash);
        // Taken after cs_main; the same order must be kept wherever both are held, or two threads
        // could deadlock.
        LOCK(pwallet->cs_wallet);
        std::set<uint256> setAlreadyDone;
        // Runs by index because the queue grows during the loop. The hash is copied for the same
        // reason: a push may move the elements.
        for (size_t i = 0; i < vWorkQueue.size(); i++) {
            const uint256 hash = vWorkQueue[i];
            // Several inputs can spend outputs of one transaction; it is handled once.
            if (!setAlreadyDone.insert(hash).second)
                continue;
            // The wallet stores and submits its own transactions: a copy here would repeat a
            // whole unconfirmed chain in every descendant. Its own sends carry what supports
            // them; behind a payment it received, the strangers' transactions are still copied.
            if (const CWalletTx* pwtx = pwallet->FindWalletTx(hash)) {
                if (!pwtx->fFromMe && chain.GetDepthFromBranch(*pwtx) < nCopyDepth) {
                    for (const CTxIn& txin : pwtx->vin)
                        vWorkQueue.push_back(txin.prevout.hash);
                }
                continue;
            }
            CTransaction txFound;
            if (!chain.LookupTransaction(hash, txFound)) {
                LogFormatted("ERROR: AddSupportingTransactions() : unsupported transaction\n");
                continue;
            }
            CAnchoredTx tx(txFound);
            const int nDepth = chain.SetMerkleBranch(tx, nullptr);
            vtxPrev.push_back(tx);
            if (nDepth < nCopyDepth) {
                for (const CTxIn& txin : tx.vin)
                    vWorkQueue.push_back(txin.prevout.hash);
            }
        }
    }
    // The walk begins with the nearest ancestors and works outwards. Reversed, the farthest come
    // first, which suits SubmitUnknownCopies as it submits from front to back.
    std::reverse(vtxPrev.begin(), vtxPrev.end());
}

// Begins with an empty set, so a refusal in an earlier call does not keep anything from being
// offered again.
bool CWalletTx::AcceptWithSupporting()
{
    std::set<uint256> setSubmitted;
    return AcceptWithSupportingOnce(*this, setSubmitted);
}

// The caller keeps the set across many transactions, so ancestors they share are offered once in
// the whole pass.
bool CWalletTx::AcceptWithSupporting(std::set<uint256>& setSubmitted) const
{
    return AcceptWithSupportingOnce(*this, setSubmitted);
}

void CWalletTx::Rebroadcast(const std::string& strCommand)
{
    if (IsCoinbaseTx() || IsCoinstakeTx() || !pwallet)
        return;
    CWalletChainView& chain = pwallet->Chain();
    {
        // The inner block releases cs_main before the relay. Only a depth of exactly 0 goes on: a
        // positive depth is already in the chain, and a negative one is not relayed either.
        LOCK(cs_main);
        if (chain.GetChainDepth(*this, true) != 0)
            return;
    }
    const uint256 hash = GetHash();
    if (strCommand == "txlreq") {
        LogFormatted("Relaying txlreq %s\n", hash.ToString());
        chain.RelayLockRequest(*this);
    } else {
        LogFormatted("Relaying wtx %s\n", hash.ToString());
        chain.RelayTransaction(*this, hash);
    }
}

// Returns -1 when no count is kept, otherwise the number of requests recorded for the transaction
// or, in some cases, for its block.
int CWalletTx::PeerRequestCount() const
{
    if (!pwallet)
        return -1;
    LOCK(pwallet->cs_wallet);
    const auto& counts = pwallet->mapRequestCount;
    // A minted transaction travels with its block, so the count is looked up under the block's
    // hash.
    if (IsCoinbaseTx() || IsCoinstakeTx()) {
        if (hashBlock != 0) {
            auto mi = counts.find(hashBlock);
            if (mi != counts.end())
                return mi->second;
        }
        return -1;
    }
    auto mi = counts.find(GetHash());
    if (mi == counts.end())
        return -1;
    if (mi->second != 0)
        return mi->second;
    if (hashBlock == 0)
        return 0;
    auto mb = counts.find(hashBlock);
    // The transaction was never asked for by itself but is in a block, so the block's count stands
    // in. Without one the answer is 1, since a transaction in a block has evidently reached
    // others. For example, a count of 0 with a block count of 4 gives 4.
    return mb != counts.end() ? mb->second : 1;
}

bool CWalletTx::SaveToFile() const
{
    if (!pwallet)
        return false;
    // A wallet without a file keeps its transactions in memory only.
    if (pwallet->strWalletFile.empty())
        return true;
    LOCK(pwallet->cs_wallet);
    // An open handle from the wallet is preferred; only without one is the file opened for this
    // single record.
    if (CWalletDB* pdb = pwallet->SendRecordHandle())
        return pdb->StoreTransaction(GetHash(), *this);
    CWalletDB walletdb(pwallet->strWalletFile, "r+");
    return walletdb.StoreTransaction(GetHash(), *this);
}

std::set<uint256> CWalletTx::ConflictingTxids() const
{
    std::set<uint256> result;
    if (!pwallet)
        return result;
    const uint256 myHash = GetHash();
    result = pwallet->ConflictingTxids(myHash);
    // The wallet's set may name this transaction too, and it is no conflict of itself.
    result.erase(myHash);
    return result;
}

// ---- The wallet transaction's cached amounts ----

int64_t CWalletTx::GetDebit(int filter) const
{
    if (vin.empty() || !pwallet)
        return 0;
    int64_t nDebit = 0;
    // Each ownership kind has its own cache, so a filter with both bits adds two cached parts: 5
    // spendable and 2 watch-only give 7. One cache for all filters would return the amount of
    // whichever was asked first.
    if (filter & OWNERSHIP_SPENDABLE) {
        if (!fDebitCached) {
            nDebitCached = pwallet->GetDebit(*this, OWNERSHIP_SPENDABLE);
            fDebitCached = true;
        }
        nDebit += nDebitCached;
    }
    if (filter & OWNERSHIP_WATCH_ONLY) {
        if (!fWatchDebitCached) {
            nWatchDebitCached = pwallet->GetDebit(*this, OWNERSHIP_WATCH_ONLY);
            fWatchDebitCached = true;
        }
        nDebit += nWatchDebitCached;
    }
    return nDebit;
}

int64_t CWalletTx::GetCredit(int filter) const
{
    if (!pwallet)
        return 0;
    // Tested before the cache and outside it, so a maturing transaction gives 0 without caching
    // that 0, and the real credit appears once it matures with no invalidation needed.
    if (IsMaturing())
        return 0;
    int64_t nCredit = 0;
    if (filter & OWNERSHIP_SPENDABLE) {
        if (!fCreditCached) {
            nCreditCached = pwallet->GetCredit(*this, OWNERSHIP_SPENDABLE);
            fCreditCached = true;
        }
        nCredit += nCreditCached;
    }
    if (filter & OWNERSHIP_WATCH_ONLY) {
        if (!fWatchCreditCached) {
            nWatchCreditCached = pwallet->GetCredit(*this, OWNERSHIP_WATCH_ONLY);
            fWatchCreditCached = true;
        }
        nCredit += nWatchCreditCached;
    }
    return nCredit;
}

// Makes no maturity test: it returns the whole spendable credit, and the caller decides whether
// that counts as immature. The wallet pointer must be set.
int64_t CWalletTx::GetImmatureCredit(bool fUseCache) const
{
    if (fUseCache && fImmatureCreditCached)
        return nImmatureCreditCached;
    nImmatureCreditCached = pwallet->GetCredit(*this, OWNERSHIP_SPENDABLE);
    fImmatureCreditCached = true;
    return nImmatureCreditCached;
}

int64_t CWalletTx::GetImmatureWatchOnlyCredit(bool fUseCache) const
{
    if (fUseCache && fImmatureWatchCreditCached)
        return nImmatureWatchCreditCached;
    nImmatureWatchCreditCached = pwallet->GetCredit(*this, OWNERSHIP_WATCH_ONLY);
    fImmatureWatchCreditCached = true;
    return nImmatureWatchCreditCached;
}

int64_t CWalletTx::GetAvailableCredit(bool fUseCache) const
{
    if (!pwallet || IsMaturing())
        return 0;
    return CountingAvailableCredit(fUseCache);
}

// Expects the caller to have done what GetAvailableCredit does first: a wallet is bound and the
// transaction is not maturing.
int64_t CWalletTx::CountingAvailableCredit(bool fUseCache) const
{
    if (fUseCache && fAvailableCreditCached)
        return nAvailableCreditCached;
    int64_t nCredit = 0;
    for (unsigned int i = 0; i < vout.size(); i++) {
        if (IsSpent(i))
            continue;
        const CTxOut& txout = vout[i];
        nCredit += pwallet->GetOutputCredit(txout, OWNERSHIP_SPENDABLE);
        // Checked after each addition, so a bad value is caught before it can build up to an
        // overflow. The throw comes before the cache is written, so no partial sum is kept.
        if (!InMoneyRange(nCredit))
            throw std::runtime_error("CWalletTx::GetAvailableCredit() : value out of range");
    }
    nAvailableCreditCached = nCredit;
    fAvailableCreditCached = true;
    return nCredit;
}

int64_t CWalletTx::GetAvailableWatchOnlyCredit(bool fUseCache) const
{
    if (!pwallet || IsMaturing())
        return 0;
    return CountingAvailableWatchOnlyCredit(fUseCache);
}

int64_t CWalletTx::CountingAvailableWatchOnlyCredit(bool fUseCache) const
{
    if (fUseCache && fAvailableWatchCreditCached)
        return nAvailableWatchCreditCached;
    const uint256 hashTx = GetHash();
    int64_t nCredit = 0;
    for (unsigned int i = 0; i < vout.size(); i++) {
        // Asks the wallet about the output by transaction hash and index, where the spendable
        // counterpart reads this transaction's own flags.
        if (pwallet->IsOutputSpent(hashTx, i))
            continue;
        nCredit += pwallet->GetOutputCredit(vout[i], OWNERSHIP_WATCH_ONLY);
        if (!InMoneyRange(nCredit))
            throw std::runtime_error("CWalletTx::GetAvailableCredit() : value out of range");
    }
    nAvailableWatchCreditCached = nCredit;
    fAvailableWatchCreditCached = true;
    return nCredit;
}

namespace {

// Matured or never minted: a minted transaction's outputs count only once mature.
bool IsMatureForMixing(const CWalletTx& wtx) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    // The wallet's status is asked only for minted transactions; others pass at once.
    return !((wtx.IsCoinbaseTx() || wtx.IsCoinstakeTx()) &&
             wtx.pwallet->TxStatus(wtx).nBlocksToMaturity > 0);
}

// The two credits that count rounds were summed under the setting then in force.
void ForgetCreditsOfOtherRounds(const CWalletTx& wtx)
{
    // Read once, so the value compared is also the value stored. If the amounts were summed under
    // 2 rounds and the setting is now 4, both flags drop and the sums are redone. The denominated
    // credit does not depend on rounds and keeps its cache.
    const int nRounds = nVeilmixRounds;
    if (wtx.nMixingCreditRounds == nRounds)
        return;
    wtx.fAnonymizedCreditCached = false;
    wtx.fAnonamizableCreditCached = false;
    wtx.nMixingCreditRounds = nRounds;
}

// The spendable credit of the outputs that count, from the transaction's cache when asked and
// filled; pszCaller names the function in the out-of-range error.
int64_t CachedOutputCredit(const CWalletTx& wtx, bool fUseCache, bool& fCached, int64_t& nCached,
                           const std::function<bool(unsigned int)>& counts, const char* pszCaller)
{
    // fCached and nCached refer to the transaction's own members, so the caller chooses which
    // cache is read and filled. A hit returns without taking the wallet lock.
    if (fUseCache && fCached)
        return nCached;
    const CWallet& wallet = *wtx.pwallet;
    LOCK(wallet.cs_wallet);
    int64_t nCredit = 0;
    for (unsigned int i = 0; i < wtx.vout.size(); i++) {
        if (!counts(i))
            continue;
        nCredit += wallet.GetOutputCredit(wtx.vout[i], OWNERSHIP_SPENDABLE);
        if (!InMoneyRange(nCredit))
            throw std::runtime_error(std::string(pszCaller) + " : value out of range");
    }
    nCached = nCredit;
    fCached = true;
    return nCredit;
}

}  // namespace

int64_t CWalletTx::GetAnonymizedCredit(bool fUseCache) const
{
    if (!pwallet || !IsMatureForMixing(*this))
        return 0;
    return CountingAnonymizedCredit(fUseCache);
}

int64_t CWalletTx::CountingAnonymizedCredit(bool fUseCache) const
{
    ForgetCreditsOfOtherRounds(*this);
    // Before the hash: the balance poll asks every transaction after each block.
    if (fUseCache && fAnonymizedCreditCached)
        return nAnonymizedCreditCached;
    const uint256 hashTx = GetHash();
    return CachedOutputCredit(
        *this, fUseCache, fAnonymizedCreditCached, nAnonymizedCreditCached,
        [&](unsigned int i) {
            // Counts unspent denominated outputs that have reached the round setting. With a
            // setting of 4, an output with 4 rounds counts here, and one with 3 falls to
            // GetAnonamizableCredit.
            const CTxIn txin(hashTx, i);
            return !pwallet->IsMixingSpent(*this, hashTx, i) && pwallet->IsDenominatedInput(txin) &&
                   pwallet->GetInputVeilmixRounds(txin) >= nVeilmixRounds;
        },
        "CWalletTx::GetAnonymizedCredit()");
}

int64_t CWalletTx::GetAnonamizableCredit(bool fUseCache) const
{
    if (!pwallet || !IsMatureForMixing(*this))
        return 0;
    // Must precede the cache test, or a sum made under another round setting would be returned.
    ForgetCreditsOfOtherRounds(*this);
    if (fUseCache && fAnonamizableCreditCached)
        return nAnonamizableCreditCached;
    const uint256 hashTx = GetHash();
    return CachedOutputCredit(
        *this, fUseCache, fAnonamizableCreditCached, nAnonamizableCreditCached,
        [&](unsigned int i) {
            if (pwallet->IsMixingSpent(*this, hashTx, i) || pwallet->IsOutputLocked(hashTx, i))
                return false;
            // On a masternode, an output of exactly the collateral amount is held back from
            // mixing.
            if (fMasternodeMode && vout[i].nValue == MASTERNODE_COLLATERAL)
                return false;
            const int nRounds = pwallet->GetInputVeilmixRounds(CTxIn(hashTx, i));
            // The upper bound is exclusive, so an output that has reached the setting is left out
            // here; results below -2 are left out as well.
            return nRounds >= -2 && nRounds < nVeilmixRounds;
        },
        "CWalletTx::GetAnonamizableCredit()");
}

int64_t CWalletTx::GetDenominatedCredit(bool fUnconfirmed, bool fUseCache) const
{
    if (!pwallet || !IsMatureForMixing(*this))
        return 0;
    const CWalletTxStatus& st = pwallet->TxStatus(*this);
    if (st.nDepthNoLocks < 0)
        return 0;
    // A transaction at depth 0 that is trusted counts as confirmed; one that is not final counts
    // as unconfirmed whatever its depth.
    const bool fIsUnconfirmed = !st.fFinal || (!st.fTrusted && st.nDepthNoLocks == 0);
    // A transaction answers for one side only, so adding the results for both values of
    // fUnconfirmed does not count it twice. The sides have separate caches because a transaction
    // can move from one to the other.
    if (fUnconfirmed != fIsUnconfirmed)
        return 0;
    if (fUseCache && (fUnconfirmed ? fDenomUnconfCreditCached : fDenomConfCreditCached))
        return fUnconfirmed ? nDenomUnconfCreditCached : nDenomConfCreditCached;
    const uint256 hashTx = GetHash();
    return CachedOutputCredit(
        *this, fUseCache, fUnconfirmed ? fDenomUnconfCreditCached : fDenomConfCreditCached,
        fUnconfirmed ? nDenomUnconfCreditCached : nDenomConfCreditCached,
        [&](unsigned int i) {
            return !pwallet->IsMixingSpent(*this, hashTx, i) && IsDenominationValue(vout[i].nValue);
        },
        "CWalletTx::GetDenominatedCredit()");
}

// Uses pwallet untested for a minted transaction, so callers check it first, as GetCredit does.
bool CWalletTx::IsMaturing() const
{
    return (IsCoinbaseTx() || IsCoinstakeTx()) && pwallet->TxStatus(*this).nBlocksToMaturity > 0;
}

bool CWalletTx::IsTrustedTx() const
{
    return pwallet && pwallet->TxStatus(*this).fTrusted;
}

void CWalletTx::GetAmounts(std::list<std::pair<CTxDestination, int64_t>>& listReceived,
                           std::list<std::pair<CTxDestination, int64_t>>& listSent, int64_t& nFee,
                           std::string& strSentAccount, int filter) const
{
    LOCK(pwallet->cs_wallet);
    nFee = 0;
    listReceived.clear();
    listSent.clear();
    strSentAccount = strFromAccount;
    const int64_t nDebit = GetDebit(filter);
    // A fee exists only when the filter finds a debit: inputs of 10 with outputs of 7 and 2 give
    // 1. When the outputs exceed the debit, as with a coinstake's reward, the result is negative.
    if (nDebit > 0)
        nFee = nDebit - GetValueOut();
    for (const CTxOut& txout : vout) {
        // The empty first output of a coinstake, and the marker output of a stealth payment,
        // carry no money.
        if (txout.scriptPubKey.empty() || IsNarrationMarker(txout.scriptPubKey))
            continue;
        const KeyOwnership fIsMine = pwallet->IsMineOutput(txout);
        // For a spend, every output but change is listed as sent, and one that also matches the
        // filter is listed as received too, so a payment to oneself appears in both lists. Without
        // a debit, only matching outputs are of interest.
        if (nDebit > 0) {
            if (pwallet->IsChange(txout))
                continue;
        } else if (!(fIsMine & filter)) {
            continue;
        }
        CTxDestination address;
        if (!ExtractScriptDestination(txout.scriptPubKey, address)) {
            LogFormatted("CWalletTx::GetAmounts: Unknown transaction type found, txid %s\n",
                         GetHash().ToString());
            // The output is still listed, under an empty destination, so its amount is not lost
            // from the totals.
            address = CNoDestination();
        }
        if (nDebit > 0)
            listSent.push_back(std::make_pair(address, txout.nValue));
        if (fIsMine & filter)
            listReceived.push_back(std::make_pair(address, txout.nValue));
    }
}

void CWalletTx::AmountsForAccount(const std::string& strAccount, int64_t& nReceived, int64_t& nSent,
                                  int64_t& nFee, int filter) const
{
    nReceived = nSent = nFee = 0;
    int64_t allFee = 0;
    std::string strSentAccount;
    std::list<std::pair<CTxDestination, int64_t>> listReceived;
    std::list<std::pair<CTxDestination, int64_t>> listSent;
    GetAmounts(listReceived, listSent, allFee, strSentAccount, filter);
    // What was sent, and the fee, belong wholly to the account the transaction was made from;
    // other accounts see 0 for both.
    if (strAccount == strSentAccount) {
        for (const auto& s : listSent)
            nSent += s.second;
        nFee = allFee;
    }
    LOCK(pwallet->cs_wallet);
    for (const auto& r : listReceived) {
        const auto mi = pwallet->mapAddressBook.find(r.first);
        // Received money goes to the account the address book names for the address. An address
        // without an entry counts for the account with the empty name.
        if (mi != pwallet->mapAddressBook.end() ? mi->second == strAccount : strAccount.empty())
            nReceived += r.second;
    }
}
