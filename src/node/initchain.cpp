// The chain's steps of start-up: the read-only index test, the block printout and the address
// index rebuild.
#include "node/initsteps.h"

#include "chain/blockfile.h"
#include "chain/blockindex.h"
#include "chain/blocktree.h"
#include "chain/txdb.h"
#include "util/format.h"
#include "util/logging.h"
#include "util/uisignals.h"
#include "validation/addrindex.h"
#include "validation/blockload.h"

bool StartupTestLoadBlockIndex()
{
    CTxDB txdb("r");
    // Held over both the load and the printout, so the tree that is logged is the one just loaded.
    LOCK(cs_main);
    if (!LoadBlockIndexFromDb(txdb))
        return false;
    LogBlockTree();
    return true;
}

void StartupPrintBlocks(const std::string& strPrefix)
{
    LOCK(cs_main);
    bool fFound = false;
    for (const auto& [hash, pentry] : mapBlockIndex) {
        // Compares just the first characters of the hash text, so a prefix such as "00ab" prints
        // each block whose hash begins with it.
        if (hash.ToString().compare(0, strPrefix.size(), strPrefix) != 0)
            continue;
        CBlock block;
        // A block that cannot be read is passed over and does not count as found. If it was the
        // one match, the "No blocks" line appears.
        if (!ReadBlockFromDisk(block, pentry))
            continue;
        (void)block.ComputeMerkleTree();
        LogFormatted("%s\n", block.ToString());
        fFound = true;
    }
    if (!fFound)
        LogFormatted("No blocks matching %s were found\n", strPrefix);
}

void StartupRebuildAddressIndex()
{
    uiSignals.NotifyInitMessage(TranslateString("Rebuilding address index..."));
    CTxDB txdb("rw");
    LOCK(cs_main);
    // Walks from the best block back through pprev to the first one, so side branches are left
    // out. Unreadable blocks are skipped, and cs_main is held for the whole walk.
    for (CBlockIndexEntry* pentry = pentryBest; pentry; pentry = pentry->pprev) {
        uiSignals.NotifyInitMessage(
            FormatString("Rebuilding address index, block %i", pentry->nHeight));
        CBlock block;
        if (ReadBlockFromDisk(block, pentry))
            (void)RebuildAddressIndex(block, txdb);
    }
}
