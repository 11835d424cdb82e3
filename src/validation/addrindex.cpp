/*
 * Keeps a list of transaction ids for each 160-bit address id. Indexing a transaction fetches the
 * transactions it spends, then passes output scripts to IndexScript, which extracts the ids and
 * lets WriteAddrIndex read, extend and store each list. The lookup turns a destination into an id
 * and reads its list. The writing functions rely on the caller to hold cs_main, while the lookup
 * takes it itself.
 */
#include "validation/addrindex.h"

#include <algorithm>

#include "chain/blockindex.h"
#include "chain/txdb.h"
#include "script/standard.h"
#include "util/logging.h"
#include "util/sync.h"
#include "validation/inputs.h"
#include "validation/txcheck.h"

namespace {

void IndexScript(CTxDB& txdb, const CScript& script, const uint256& txid, const char* pszWho,
                 const char* pszSide) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    std::vector<uint160> vKeys;
    (void)ExtractScriptAddressKeys(script, vKeys);
    for (const uint160& id : vKeys) {
        if (!WriteAddrIndex(txdb, id, txid))
            LogFormatted("%s: %s WriteAddrIndex failed addrId: %s txhash: %s\n", pszWho, pszSide,
                         id.ToString(), txid.ToString());
    }
}

}  // namespace

bool WriteAddrIndex(CTxDB& txdb, const uint160& id, const uint256& txid)
{
    std::vector<uint256> vTxHashes;
    // When the read returns false the list is written as it stands plus txid, which is how an id
    // gets its first entry. A txid already listed returns before the write, so indexing a block
    // twice adds nothing.
    if (txdb.ReadAddrIndex(id, vTxHashes) &&
        std::find(vTxHashes.begin(), vTxHashes.end(), txid) != vTxHashes.end())
        return true;
    vTxHashes.push_back(txid);
    return txdb.WriteAddrIndex(id, vTxHashes);
}

bool IndexTransactionAddresses(CTxDB& txdb, const CTransaction& tx, const char* pszWho)
{
    const uint256 txid = tx.GetHash();
    // A coinbase spends no earlier transaction, so there is nothing to fetch.
    if (!tx.IsCoinbaseTx()) {
        FetchedInputs inputs;
        bool fInvalid = false;
        if (!FetchInputs(tx, txdb, PendingTxIndex(), CInputOptions::ForBlock(), inputs, fInvalid))
            return false;
        for (const auto& input : inputs) {
            for (const CTxOut& out : input.second.second.vout)
                IndexScript(txdb, out.scriptPubKey, txid, pszWho, "txins");
        }
    }
    for (const CTxOut& out : tx.vout)
        IndexScript(txdb, out.scriptPubKey, txid, pszWho, "txouts");
    return true;
}

bool RebuildAddressIndex(const CBlock& block, CTxDB& txdb)
{
    for (const CTransaction& tx : block.vtx) {
        if (!IndexTransactionAddresses(txdb, tx, "RebuildAddressIndex()"))
            return false;
    }
    return true;
}

namespace {

class CAddrIdVisitor : public boost::static_visitor<uint160>
{
public:
    uint160 operator()(const CKeyID& id) const { return id; }
    uint160 operator()(const CScriptID& id) const { return id; }
    // Catches destinations that are neither key nor script ids; FindTransactionsByDestination
    // takes the zero id as "no address".
    template <typename T>
    uint160 operator()(const T&) const
    {
        return uint160();
    }
};

}  // namespace

bool FindTransactionsByDestination(const CTxDestination& dest, std::vector<uint256>& vtxhash)
{
    const uint160 id = boost::apply_visitor(CAddrIdVisitor(), dest);
    if (id == uint160()) {
        LogFormatted("FindTransactionsByDestination(): Couldn't parse dest into addrid\n");
        return false;
    }
    LOCK(cs_main);
    CTxDB txdb("r");
    if (!txdb.ReadAddrIndex(id, vtxhash)) {
        LogFormatted("FindTransactionsByDestination(): txdb.ReadAddrIndex failed\n");
        return false;
    }
    return true;
}
