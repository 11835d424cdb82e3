#include "validation/txadmission.h"

#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "chain/blockindex.h"
#include "chain/chainparams.h"
#include "chain/txdb.h"
#include "testonly/testresets.h"
#include "util/logging.h"
#include "util/options.h"
#include "util/time.h"
#include "validation/inputs.h"
#include "validation/mempool.h"
#include "validation/mixingservices.h"
#include "validation/policy.h"
#include "validation/txcheck.h"
#include "validation/walletregistry.h"

namespace {

CFreeRateLimiter poolLimiter;
CFreeRateLimiter testLimiter;

// How the two entry points differ.
struct AdmissionMode
{
    const char* pszPrefix;
    bool fStore;
    CFreeRateLimiter* pLimiter;
};

bool IsTestNetwork()
{
    return GetCurrentParams().GetNetworkKind() == NETWORK_TEST;
}

// What a transaction must be on its own: valid, not a coinbase or coinstake, and (when stored,
// off the test network) of a standard form, whose test leaves its reason in strReason.
bool CheckStandalone(const AdmissionMode& mode, const CTransaction& tx, std::string& strReason)
{
    const std::string strPrefix = mode.pszPrefix;
    if (!CheckTransaction(tx))
        return ReportError(strPrefix + " : CheckTransaction failed");
    if (tx.IsCoinbaseTx()) {
        tx.nDoSScore += 100;
        return ReportError(strPrefix + " : coinbase as individual tx");
    }
    if (tx.IsCoinstakeTx()) {
        tx.nDoSScore += 100;
        return ReportError(strPrefix + " : coinstake as individual tx");
    }
    if (mode.fStore && !IsTestNetwork() && !CheckRelayPolicy(tx, strReason))
        return ReportError("%s : nonstandard transaction: %s", mode.pszPrefix, strReason);
    return true;
}

// False when the transaction is known, or what it spends is locked to another or already
// spent by a pool transaction; when stored, also while a parent is neither confirmed nor in
// the pool (an orphan, told through pfMissingInputs).
bool IsNewAndUnclaimed(const AdmissionMode& mode, CMemoryPool& pool, const CTransaction& tx,
                       const uint256& hash, CTxDB& txdb, bool* pfMissingInputs)
{
    if (pool.Contains(hash))
        return false;
    const CMixingServices& services = g_mixingServices.Get();
    for (const CTxIn& txin : tx.vin) {
        uint256 hashLocker;
        // Named in full: the spend, the input and the transaction it is locked to.
        if (services.FindLockedInput(txin.prevout, hashLocker) && hashLocker != hash)
            return ReportError(
                "%s : conflicts with existing transaction lock: %s spends %s, "
                "locked to %s",
                mode.pszPrefix, hash.ToString(), txin.prevout.ToShortString(),
                hashLocker.ToString());
    }
    // No replacement: an outpoint a pool transaction spends stays its.
    {
        LOCK(pool.cs);
        for (const CTxIn& txin : tx.vin) {
            if (pool.mapSpentBy.count(txin.prevout))
                return false;
        }
    }
    if (txdb.ContainsTx(hash))
        return false;
    if (!mode.fStore)
        return true;
    for (const CTxIn& txin : tx.vin) {
        const uint256& prevHash = txin.prevout.hash;
        if (!txdb.ContainsTx(prevHash) && !pool.Contains(prevHash)) {
            if (pfMissingInputs)
                *pfMissingInputs = true;
            return false;
        }
    }
    return true;
}

// The fee rules: the relay minimum, the free-transaction rate limit and the insane-fee bound.
bool FeesAcceptable(const AdmissionMode& mode, const CTransaction& tx, const uint256& hash,
                    CAmount nFees, bool fLimitFree, bool fRejectInsaneFee, bool fIgnoreFees)
{
    const unsigned int nSize = tx.SerializedSize();
    const bool fExempt =
        fIgnoreFees || (mode.fStore && g_mixingServices.Get().IsMixingBroadcast(hash));
    if (!fExempt) {
        const CAmount nMinFee = MinimumFeeForSize(tx, nSize, true, FEE_MODE_RELAY);
        if (nFees < nMinFee) {
            if (fLimitFree)
                return ReportError("%s : not enough fees %s, %d < %d", mode.pszPrefix,
                                   hash.ToString(), nFees, nMinFee);
        } else if (fLimitFree && nFees < FREE_RELAY_FEE_LIMIT) {
            if (!mode.pLimiter->Allow(nSize))
                return ReportError("AcceptableInputs : free transaction rejected by rate limiter");
        }
    }
    if (fRejectInsaneFee && nFees > INSANE_FEE)
        return ReportError("AcceptableInputs: : insane fees %s, %d > %d", hash.ToString(), nFees,
                           INSANE_FEE);
    return true;
}

// Connects the inputs under the relay rules, then the consensus rules, and stores the
// transaction in the pool.
bool ConnectAndStore(const AdmissionMode& mode, CMemoryPool& pool, const CTransaction& tx,
                     const uint256& hash, CTxDB& txdb, FetchedInputs& inputs)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    const CBlockIndexEntry* pentryTip = pentryBest;
    FetchedInputs inputsStandard(inputs);
    PendingTxIndex pending;
    if (!ConnectInputs(tx, txdb, inputsStandard, pending, MempoolTxPos(), pentryTip,
                       CInputOptions::ForPool(RELAY_ONLY_SCRIPT_FLAGS)))
        return ReportError("%s : ConnectInputs failed %s", mode.pszPrefix, hash.ToString());
    // What passed the relay rules above must pass the consensus rules here; anything else
    // means the two rule sets disagree. The fetched inputs are not needed afterwards, so
    // this run may mark them.
    PendingTxIndex pendingMandatory;
    if (!ConnectInputs(tx, txdb, inputs, pendingMandatory, MempoolTxPos(), pentryTip,
                       CInputOptions::ForPool()))
        return ReportError(
            "AcceptToMemoryPool: : BUG! PLEASE REPORT THIS! ConnectInputs failed against "
            "MANDATORY but not STANDARD flags %s",
            hash.ToString());

    pool.Insert(hash, tx);
    GetWalletSignals().SyncTransaction(tx, nullptr, true);
    if (IsLogCategoryEnabled("mempool"))
        LogPrintWithCategory("mempool", "AcceptToMemoryPool : accepted %s (poolsz %u)\n",
                             hash.ToString(), pool.TransactionCount());
    return true;
}

// inputs may hold previous transactions fetched already; the rest are fetched here, through
// ptxdb when the caller has a handle open.
bool Admit(const AdmissionMode& mode, CMemoryPool& pool, const CTransaction& tx, bool fLimitFree,
           bool* pfMissingInputs, bool fRejectInsaneFee, bool fIgnoreFees,
           FetchedInputs inputs = FetchedInputs(), CTxDB* ptxdb = nullptr)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    const std::string strPrefix = mode.pszPrefix;
    if (pfMissingInputs)
        *pfMissingInputs = false;
    std::string strReason;
    if (!CheckStandalone(mode, tx, strReason))
        return false;
    const uint256 hash = tx.GetHash();
    std::optional<CTxDB> txdbOwn;
    CTxDB& txdb = ptxdb ? *ptxdb : txdbOwn.emplace("r");
    if (!IsNewAndUnclaimed(mode, pool, tx, hash, txdb, pfMissingInputs))
        return false;

    bool fInvalid = false;
    if (!FetchInputs(tx, txdb, PendingTxIndex(), CInputOptions::ForPool(), inputs, fInvalid)) {
        if (fInvalid)
            return ReportError("%s : FetchInputs found invalid tx %s", strPrefix, hash.ToString());
        return false;
    }
    if (mode.fStore && !IsTestNetwork() && !InputsMeetRelayPolicy(tx, inputs))
        return ReportError(strPrefix + " : nonstandard transaction input");

    const unsigned int nSigOps = CountLegacySigOps(tx) + CountP2SHSigOps(tx, inputs);
    if (nSigOps > MAX_TX_SIGOPS)
        return ReportError("%s : too many sigops %s, %d > %d", strPrefix, hash.ToString(), nSigOps,
                           MAX_TX_SIGOPS);
    const CAmount nFees = SumInputValues(tx, inputs) - tx.GetValueOut();
    if (!FeesAcceptable(mode, tx, hash, nFees, fLimitFree, fRejectInsaneFee, fIgnoreFees))
        return false;

    if (mode.fStore)
        return ConnectAndStore(mode, pool, tx, hash, txdb, inputs);
    FetchedInputs inputsCopy(inputs);
    PendingTxIndex pending;
    if (!ConnectInputs(tx, txdb, inputsCopy, pending, MempoolTxPos(), pentryBest,
                       CInputOptions::ForBlock(RELAY_ONLY_SCRIPT_FLAGS).WithoutSignatures()))
        return ReportError("%s : ConnectInputs failed %s", strPrefix, hash.ToString());
    return true;
}

}  // namespace

bool IsTooLargeForPool(const CTransaction& tx)
{
    const uint32_t nSize = tx.SerializedSize();
    return nSize > MAX_TX_SIZE || (!IsTestNetwork() && nSize >= MAX_STANDARD_TX_SIZE);
}

bool CFreeRateLimiter::Allow(unsigned int nSize)
{
    LOCK(csFreeLimiter);
    const int64_t nNow = GetUnixTime();
    dFreeCount *= std::pow(1.0 - 1.0 / 600.0, static_cast<double>(nNow - nLastTime));
    nLastTime = nNow;
    if (dFreeCount > GetOptionInt64("-limitfreerelay", 15) * 10 * 1000)
        return false;
    LogPrintWithCategory("mempool", "Rate limit dFreeCount: %g => %g\n", dFreeCount,
                         dFreeCount + nSize);
    dFreeCount += nSize;
    return true;
}

void CFreeRateLimiter::Reset()
{
    LOCK(csFreeLimiter);
    dFreeCount = 0;
    nLastTime = 0;
}

bool AcceptToMemoryPool(CMemoryPool& pool, const CTransaction& tx, bool fLimitFree,
                        bool* pfMissingInputs, bool fRejectInsaneFee, bool fIgnoreFees)
{
    LOCK(cs_main);
    return Admit(AdmissionMode{"AcceptToMemoryPool", true, &poolLimiter}, pool, tx, fLimitFree,
                 pfMissingInputs, fRejectInsaneFee, fIgnoreFees);
}

bool AcceptableInputs(CMemoryPool& pool, const CTransaction& tx, bool fLimitFree,
                      bool* pfMissingInputs, bool fRejectInsaneFee, bool fIgnoreFees)
{
    return AcceptableInputs(pool, tx, FetchedInputs(), fLimitFree, pfMissingInputs,
                            fRejectInsaneFee, fIgnoreFees);
}

bool AcceptableInputs(CMemoryPool& pool, const CTransaction& tx, FetchedInputs knownInputs,
                      bool fLimitFree, bool* pfMissingInputs, bool fRejectInsaneFee,
                      bool fIgnoreFees, CTxDB* ptxdb)
{
    LOCK(cs_main);
    // A copy, so no score reaches the caller's transaction.
    const CTransaction txCopy(tx);
    return Admit(AdmissionMode{"AcceptableInputs", false, &testLimiter}, pool, txCopy, fLimitFree,
                 pfMissingInputs, fRejectInsaneFee, fIgnoreFees, std::move(knownInputs), ptxdb);
}

void ResetFreeRateLimitersForTests()
{
    poolLimiter.Reset();
    testLimiter.Reset();
}
