/*
 * Moves the tip of the main chain and keeps the database, the pnextMain links and the memory pool
 * in step. SetBestChain takes one of three routes: the first genesis block, a direct extension
 * through SetBestChainInner, or a change of branch through Reorganize, followed by single connects
 * for the blocks above. On the last two routes the links and the pool change only after the
 * database commit, and the globals that name the tip follow. The block tree enters through
 * CBestChainListener. The functions at the end report low disk space or a fatal error and request
 * shutdown.
 */
#include "validation/bestchain.h"

#include <boost/filesystem/operations.hpp>

#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "chain/blockfile.h"
#include "chain/blocktree.h"
#include "chain/chainparams.h"
#include "chain/checkpoints.h"
#include "chain/txdb.h"
#include "testonly/testresets.h"
#include "util/datadir.h"
#include "util/logging.h"
#include "util/options.h"
#include "util/time.h"
#include "util/uisignals.h"
#include "validation/blockconnect.h"
#include "validation/mempool.h"
#include "validation/shutdown.h"
#include "validation/txadmission.h"
#include "validation/walletregistry.h"

// Unix time of the last tip change, set by SetBestChain.
std::atomic<int64_t> nBestReceivedTime{0};

namespace {

// Blocks that count for the upgrade warning, and the version above which one counts.
constexpr int UPGRADE_WINDOW = 100;
// The count must exceed this: 51 newer blocks in the window raise the warning, 50 do not.
constexpr int UPGRADE_WARNING_COUNT = 50;

// The block named by the latest CAddingBlock, or null. It is not owned, so the block has to
// outlive that object.
const CBlock* pblockAdding GUARDED_BY(cs_main) = nullptr;

std::string FormatBlockTime(int64_t nTime)
{
    return FormatTimestamp("%x %H:%M:%S", nTime);
}

// The entry's own trust: its chain trust less its parent's, in its low 64 bits.
uint64_t OwnTrust(const CBlockIndexEntry* pentry)
{
    // A block without a parent has just its own trust in nTrustSum. The subtraction yields
    // base_uint<256>, and the uint256 around it gives both arms of the conditional the same type.
    const uint256 nOwn =
        pentry->pprev ? uint256(pentry->nTrustSum - pentry->pprev->nTrustSum) : pentry->nTrustSum;
    return nOwn.Low64();
}

void WarnOfNewerVersions() EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    int nUpgraded = 0;
    const CBlockIndexEntry* pentry = pentryBest;
    // Stops early at the first block when the chain is shorter than the window.
    for (int i = 0; i < UPGRADE_WINDOW && pentry; i++, pentry = pentry->pprev) {
        if (pentry->nVersion > CBlock::CURRENT_VERSION)
            nUpgraded++;
    }
    if (nUpgraded > 0)
        LogFormatted("SetBestChain: %d of last 100 blocks above version %d\n", nUpgraded,
                     CBlock::CURRENT_VERSION);
    if (nUpgraded > UPGRADE_WARNING_COUNT)
        strGeneralWarning = TranslateString("Warning: This version is obsolete, upgrade required!");
}

void RunBlockNotify(const std::string& strHash)
{
    std::string strCommand = GetOptionString("-blocknotify", "");
    if (strCommand.empty())
        return;
    std::string strResult;
    // Replaces each "%s" of the command with the hash. The search runs over the template and moves
    // past the two marker characters, so inserted text is not searched again; the rest after the
    // last marker is copied as it is.
    for (size_t nPos = 0;;) {
        const size_t nFound = strCommand.find("%s", nPos);
        if (nFound == std::string::npos) {
            strResult += strCommand.substr(nPos);
            break;
        }
        strResult += strCommand.substr(nPos, nFound - nPos) + strHash;
        nPos = nFound + 2;
    }
    // Detached, so the caller does not wait for the command and does not learn how it ended. The
    // thread holds its own copy of strResult, which goes out of scope here.
    std::thread(runCommand, strResult).detach();
}

class CBestChainListener : public CBlockTreeListener
{
public:
    bool SetBestChain(CTxDB& txdb, CBlockIndexEntry* pentryNew) override
        EXCLUSIVE_LOCKS_REQUIRED(cs_main)
    {
        // Uses the block already in memory when it is the one that becomes the tip. The hashes are
        // compared because the tree may choose another entry, and that one is read from disk.
        if (pblockAdding && pblockAdding->GetHash() == pentryNew->GetBlockHash())
            return ::SetBestChain(*pblockAdding, txdb, pentryNew);
        CBlock block;
        if (!ReadBlockFromDisk(block, pentryNew))
            return ReportError("SetBestChain() : ReadFromDisk failed");
        return ::SetBestChain(block, txdb, pentryNew);
    }
    void UpdatedTransaction(const uint256& hashTx) override
    {
        GetWalletSignals().UpdatedTransaction(hashTx);
    }
};

// A static object, because RegisterBestChainWithBlockTree hands out its address.
CBestChainListener bestChainListener;

// The last block the best chain and pentryNew's branch share.
bool FindFork(CBlockIndexEntry* pentryNew, CBlockIndexEntry*& pfork)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    pfork = pentryBest;
    CBlockIndexEntry* plonger = pentryNew;
    // Lowers the higher side until the two meet. With the tip at 105, the new block at 107 and the
    // fork at 103, plonger drops to 105, then pfork and plonger take turns through 104 to 103. If
    // the new block is the lower one, the inner loop idles while pfork comes down.
    while (pfork != plonger) {
        while (plonger->nHeight > pfork->nHeight) {
            plonger = plonger->pprev;
            if (!plonger)
                return ReportError("Reorganize() : plonger->pprev is null");
        }
        // The inner loop may just have reached the shared block; without this test pfork would
        // step below it.
        if (pfork == plonger)
            break;
        pfork = pfork->pprev;
        if (!pfork)
            return ReportError("Reorganize() : pfork->pprev is null");
    }
    return true;
}

// The transactions a reorganisation moves: those of the blocks it takes off, those of the
// recent ones among them to offer the pool again (in chain order), and those of the blocks
// it puts on.
struct BranchTransactions
{
    // Includes coinbases and coinstakes, unlike vResurrect, because UpdatePoolAfterReorganize also
    // has to find pool transactions that spend those.
    std::vector<CTransaction> vDisconnected;
    std::vector<CTransaction> vResurrect;
    std::vector<CTransaction> vConnected;
};

// Disconnects the blocks, newest first.
bool DisconnectBranch(CTxDB& txdb, const std::vector<CBlockIndexEntry*>& vDisconnect,
                      BranchTransactions& branch) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    // Newest block first, so the resurrected list is rebuilt in chain order.
    std::vector<std::vector<CTransaction>> vResurrectByBlock;
    for (CBlockIndexEntry* pentry : vDisconnect) {
        CBlock block;
        if (!ReadBlockFromDisk(block, pentry)) {
            // The transactions of a block taken off this way are not known here, so they enter
            // neither list and are not offered to the pool.
            if (!DisconnectUnreadableBlock(txdb, pentry))
                return ReportError("Reorganize() : ReadFromDisk for disconnect failed");
            continue;
        }
        if (!DisconnectBlock(block, txdb, pentry))
            return ReportError("Reorganize() : DisconnectBlock %s failed",
                               pentry->GetBlockHash().ToString());
        branch.vDisconnected.insert(branch.vDisconnected.end(), block.vtx.begin(), block.vtx.end());
        // Blocks at or below the checkpoint estimate are disconnected too, but their transactions
        // are not offered to the pool again.
        if (pentry->nHeight > CheckpointHeightEstimate()) {
            std::vector<CTransaction> vFromBlock;
            for (const CTransaction& tx : block.vtx) {
                // Coinbase and coinstake transactions are valid only inside their own block, so
                // they cannot wait in the pool.
                if (!tx.IsCoinbaseTx() && !tx.IsCoinstakeTx())
                    vFromBlock.push_back(tx);
            }
            vResurrectByBlock.push_back(std::move(vFromBlock));
        }
    }
    // Chain order matters because a later transaction may spend an earlier one, and the pool has
    // to see the parent first.
    for (auto it = vResurrectByBlock.rbegin(); it != vResurrectByBlock.rend(); ++it)
        branch.vResurrect.insert(branch.vResurrect.end(), it->begin(), it->end());
    return true;
}

// Connects the blocks, oldest first.
bool ConnectBranch(CTxDB& txdb, const std::vector<CBlockIndexEntry*>& vConnect,
                   BranchTransactions& branch) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    for (CBlockIndexEntry* pentry : vConnect) {
        CBlock block;
        if (!ReadBlockFromDisk(block, pentry))
            return ReportError("Reorganize() : ReadFromDisk for connect failed");
        // A failure partway leaves the blocks handled so far in the open database transaction,
        // which SetBestChain then aborts.
        if (!ConnectBlock(block, txdb, pentry))
            return ReportError("Reorganize() : ConnectBlock %s failed",
                               pentry->GetBlockHash().ToString());
        branch.vConnected.insert(branch.vConnected.end(), block.vtx.begin(), block.vtx.end());
    }
    return true;
}

// The pool after the switch: the old branch's recent transactions offered again, the new
// branch's and their conflicts removed.
void UpdatePoolAfterReorganize(const BranchTransactions& branch) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    // The result is ignored: a transaction the pool refuses is simply not brought back.
    for (const CTransaction& tx : branch.vResurrect)
        (void)AcceptToMemoryPool(mempool, tx, false, nullptr, false, false);
    // Runs after the loop above, so a transaction just offered again is removed if the new branch
    // holds it too or conflicts with it.
    for (const CTransaction& tx : branch.vConnected) {
        mempool.RemoveTx(tx, false);
        mempool.RemoveConflicting(tx);
    }
    // A pool transaction spending an output of a transaction that left the chain and is in
    // neither the new branch nor the pool spends money that no longer exists: it could never
    // be mined, and a wallet would count it as its own unconfirmed payment.
    std::set<uint256> setConnected;
    for (const CTransaction& tx : branch.vConnected)
        setConnected.insert(tx.GetHash());
    for (const CTransaction& tx : branch.vDisconnected) {
        const uint256 hash = tx.GetHash();
        // A transaction mined on both branches, or accepted back into the pool, still provides its
        // outputs, so its spenders stay.
        if (!setConnected.count(hash) && !mempool.Contains(hash))
            mempool.RemoveSpendersOf(tx);
    }
}

}  // namespace

CAddingBlock::CAddingBlock(const CBlock& block)
{
    LOCK(cs_main);
    // Remembers the outer value so that nested objects work, provided they are destroyed in
    // reverse order. The lock covers this swap, not the object's lifetime.
    pblockPrevious = pblockAdding;
    pblockAdding = &block;
}

CAddingBlock::~CAddingBlock()
{
    LOCK(cs_main);
    pblockAdding = pblockPrevious;
}

void RegisterBestChainWithBlockTree()
{
    g_blockTreeListener.Install(&bestChainListener);
}

bool SetBestChain(const CBlock& block, CTxDB& txdb, CBlockIndexEntry* pentryNew)
{
    const uint256 hash = block.GetHash();
    // The chosen route ends this transaction. The genesis case commits it below, SetBestChainInner
    // commits or aborts it, and Reorganize commits it but leaves the abort to this function.
    if (!txdb.TxnBegin())
        return ReportError("SetBestChain() : TxnBegin failed");

    // The genesis block does not pass through ConnectBlock; recording it as the best hash is its
    // only database write here.
    if (!pentryGenesis && hash == GetCurrentParams().HashGenesisBlock()) {
        (void)txdb.WriteHashBestChain(hash);
        if (!txdb.TxnCommit())
            return ReportError("SetBestChain() : TxnCommit failed");
        pentryGenesis = pentryNew;
    } else if (block.hashPrevBlock == hashBestChain) {
        if (!SetBestChainInner(block, txdb, pentryNew))
            return ReportError("SetBestChain() : SetBestChainInner failed");
    } else {
        // The lowest block of the new branch whose trust beats the tip is connected with the
        // fork in one transaction; the blocks above it one transaction each.
        std::vector<CBlockIndexEntry*> vPostponed;
        CBlockIndexEntry* pentryIntermediate = pentryNew;
        // Example: the tip has trust 100 and the new branch 90, 105, 120. The block with 120 is
        // postponed because its parent's 105 beats 100; the walk stops at 105, whose parent has
        // only 90. Reorganize then goes to 105, and 120 is connected on its own.
        while (pentryIntermediate->pprev &&
               pentryIntermediate->pprev->nTrustSum > pentryBest->nTrustSum) {
            vPostponed.push_back(pentryIntermediate);
            pentryIntermediate = pentryIntermediate->pprev;
        }
        if (!vPostponed.empty())
            LogFormatted("Postponing %u reconnects\n",
                         static_cast<unsigned int>(vPostponed.size()));

        if (!Reorganize(txdb, pentryIntermediate)) {
            // Reorganize changes the links and the pool only after its commit, so a failure before
            // that is undone by dropping the database transaction. The abort also comes before
            // InvalidChainFound, which writes through a handle of its own.
            txdb.TxnAbort();
            InvalidChainFound(pentryNew);
            return ReportError("SetBestChain() : Reorganize failed");
        }

        // Should a reconnect fail, the tip becomes the last block the database holds, so that
        // memory and database agree.
        CBlockIndexEntry* pentryCommitted = pentryIntermediate;
        // The list was filled from the top of the branch down, so the reverse walk connects
        // parents before children.
        for (auto it = vPostponed.rbegin(); it != vPostponed.rend(); ++it) {
            CBlockIndexEntry* pentry = *it;
            CBlock blockPostponed;
            if (!ReadBlockFromDisk(blockPostponed, pentry)) {
                LogFormatted("SetBestChain() : ReadFromDisk failed\n");
                break;
            }
            if (!txdb.TxnBegin()) {
                LogFormatted("SetBestChain() : TxnBegin 2 failed\n");
                break;
            }
            // A failure here does not fail the call. The blocks before it are committed, the loop
            // ends, and the tip becomes pentryCommitted; each postponed block has its own
            // transaction, so only the failing one is lost.
            if (!SetBestChainInner(blockPostponed, txdb, pentry))
                break;
            pentryCommitted = pentry;
        }
        pentryNew = pentryCommitted;
    }

    // Asked once, before the tip globals move, so the wallet step and the notices at the end act
    // on the same answer.
    const bool fCatchingUp = IsCatchingUp();
    if (pentryNew->nHeight % WALLET_LOCATOR_INTERVAL == 0 ||
        (!fCatchingUp && pentryNew->nHeight % WALLET_LOCATOR_INTERVAL_SYNCED == 0)) {
        // Heights that match neither interval send nothing, so the last locator the wallets
        // received may lie behind the tip.
        GetWalletSignals().SetBestChain(CBlockLocator(pentryNew));
    }

    // From here on memory follows what the database has committed. The next call compares
    // hashBestChain with a block's hashPrevBlock to recognise a direct extension, so it has to
    // change together with pentryBest.
    hashBestChain = pentryNew->GetBlockHash();
    SetBestHeight(pentryNew->nHeight);
    // An entry cached by height could belong to the branch just left.
    ResetBlockIndexAtHeightCache();
    pentryBest = pentryNew;
    nTipTrust = pentryNew->nTrustSum;
    nBestReceivedTime = GetUnixTime();
    mempool.AddUpdateCount(1);

    LogFormatted("SetBestChain: new best=%s  height=%d  trust=%s  blocktrust=%d  date=%s\n",
                 hashBestChain.ToString(), nBestHeight, nTipTrust.ToString(), OwnTrust(pentryBest),
                 FormatBlockTime(pentryBest->GetBlockTime()));

    // There is one notice per call: when several postponed blocks were connected, the command
    // receives only the hash of the last.
    if (!fCatchingUp) {
        WarnOfNewerVersions();
        RunBlockNotify(hashBestChain.ToString());
    }
    return true;
}

bool SetBestChainInner(const CBlock& block, CTxDB& txdb, CBlockIndexEntry* pentryNew)
{
    const uint256 hash = block.GetHash();
    // Expects an open transaction. The block's changes and the best hash go into the same one, so
    // the database gets both or neither.
    if (!ConnectBlock(block, txdb, pentryNew) || !txdb.WriteHashBestChain(hash)) {
        txdb.TxnAbort();
        InvalidChainFound(pentryNew);
        return false;
    }
    if (!txdb.TxnCommit())
        return ReportError("SetBestChain() : TxnCommit failed");

    // Waits for the commit, so the main-chain link does not lead to a block the database failed to
    // take.
    if (pentryNew->pprev)
        pentryNew->pprev->pnextMain = pentryNew;
    for (const CTransaction& tx : block.vtx)
        mempool.RemoveTx(tx, false);
    return true;
}

bool Reorganize(CTxDB& txdb, CBlockIndexEntry* pentryNew)
{
    LogFormatted("REORGANIZE\n");

    CBlockIndexEntry* pfork = nullptr;
    if (!FindFork(pentryNew, pfork))
        return false;
    // With the tip A5, the new block B5 and the fork at height 3, vDisconnect becomes A5, A4, and
    // vConnect is collected as B5, B4 and reversed to B4, B5. The fork block itself is in neither
    // list.
    std::vector<CBlockIndexEntry*> vDisconnect;
    for (CBlockIndexEntry* pentry = pentryBest; pentry != pfork; pentry = pentry->pprev)
        vDisconnect.push_back(pentry);
    std::vector<CBlockIndexEntry*> vConnect;
    for (CBlockIndexEntry* pentry = pentryNew; pentry != pfork; pentry = pentry->pprev)
        vConnect.push_back(pentry);
    std::reverse(vConnect.begin(), vConnect.end());

    LogFormatted("REORGANIZE: Disconnect %u blocks; %s..%s\n",
                 static_cast<unsigned int>(vDisconnect.size()), pfork->GetBlockHash().ToString(),
                 pentryBest->GetBlockHash().ToString());
    LogFormatted("REORGANIZE: Connect %u blocks; %s..%s\n",
                 static_cast<unsigned int>(vConnect.size()), pfork->GetBlockHash().ToString(),
                 pentryNew->GetBlockHash().ToString());

    BranchTransactions branch;
    // Returns with the transaction still open; the caller has to abort it.
    if (!DisconnectBranch(txdb, vDisconnect, branch) || !ConnectBranch(txdb, vConnect, branch))
        return false;

    if (!txdb.WriteHashBestChain(pentryNew->GetBlockHash()))
        return ReportError("Reorganize() : WriteHashBestChain failed");
    if (!txdb.TxnCommit())
        return ReportError("Reorganize() : TxnCommit failed");

    // Clearing comes before setting because the fork block is the parent of the lowest block on
    // both branches. In the other order its new link would be wiped and the main chain would seem
    // to end there.
    for (CBlockIndexEntry* pentry : vDisconnect) {
        if (pentry->pprev)
            pentry->pprev->pnextMain = nullptr;
    }
    for (CBlockIndexEntry* pentry : vConnect) {
        if (pentry->pprev)
            pentry->pprev->pnextMain = pentry;
    }
    UpdatePoolAfterReorganize(branch);
    LogFormatted("REORGANIZE: done\n");
    return true;
}

void InvalidChainFound(const CBlockIndexEntry* pentryNew)
{
    // The record only grows, and the database is written only when it does. The callers in this
    // code abort their own transaction first, so this write is not rolled back with it.
    if (pentryNew->nTrustSum > nInvalidTipTrust) {
        nInvalidTipTrust = pentryNew->nTrustSum;
        CTxDB txdb("r+");
        (void)txdb.WriteBestInvalidTrust(nInvalidTipTrust);
    }
    LogFormatted(
        "InvalidChainFound: invalid block=%s  height=%d  trust=%s  blocktrust=%d  "
        "date=%s\n",
        pentryNew->GetBlockHash().ToString(), pentryNew->nHeight, pentryNew->nTrustSum.ToString(),
        OwnTrust(pentryNew), FormatBlockTime(pentryNew->GetBlockTime()));
    if (pentryBest)
        LogFormatted(
            "InvalidChainFound:  current best=%s  height=%d  trust=%s  blocktrust=%d  "
            "date=%s\n",
            hashBestChain.ToString(), nBestHeight, pentryBest->nTrustSum.ToString(),
            OwnTrust(pentryBest), FormatBlockTime(pentryBest->GetBlockTime()));
}

namespace {

// While set, it replaces the file-system query; installing an empty function brings the real query
// back.
FreeSpaceQuery queryFreeSpaceForTests;

bool AvailableSpace(uint64_t& nAvailableRet)
{
    if (queryFreeSpaceForTests)
        return queryFreeSpaceForTests(nAvailableRet);
    boost::system::error_code ec;
    // This overload reports failure through ec instead of throwing. The false that follows makes
    // HasFreeDiskSpace answer true.
    const boost::filesystem::space_info space = boost::filesystem::space(ResolveDataDir(true), ec);
    nAvailableRet = space.available;
    return !ec;
}

}  // namespace

void SetFreeSpaceQueryForTests(FreeSpaceQuery query)
{
    queryFreeSpaceForTests = std::move(query);
}

bool HasFreeDiskSpace(uint64_t nAdditionalBytes)
{
    // The reserve must remain after the request: with a reserve of 50 and a request of 10, 60
    // available passes and 59 does not.
    uint64_t nAvailable = 0;
    // A volume that cannot be asked is not taken for a full one.
    if (!AvailableSpace(nAvailable) || nAvailable >= MIN_FREE_DISK_SPACE + nAdditionalBytes)
        return true;
    const std::string strText = TranslateString("Error: Disk space is low!");
    // The warning and the log line come before the message box because StyleError is modal, and
    // this thread may wait there for the user.
    strGeneralWarning = strText;
    LogFormatted("*** %s\n", strText);
    uiSignals.NotifyMessageBox(strText, "", MessageBoxStyle::StyleError);
    // Only asks for shutdown and returns, so the caller has to heed the false result and stop its
    // own work.
    RequestShutdown();
    return false;
}

bool StopNodeOnFatalError(const std::string& strMessage, const std::string& strUserMessage)
{
    // strMessage goes to the warning and the log, while the box shows strUserMessage or, if that
    // is empty, a general text. The result is always false, so a caller can return it directly as
    // its own failure.
    strGeneralWarning = strMessage;
    LogFormatted("*** %s\n", strMessage);
    uiSignals.NotifyMessageBox(
        strUserMessage.empty()
            ? TranslateString("Error: A fatal internal error occured, see debug.log for details")
            : strUserMessage,
        "", MessageBoxStyle::StyleError);
    RequestShutdown();
    return false;
}
