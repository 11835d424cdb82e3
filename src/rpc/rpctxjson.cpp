/*
 * Turns a transaction, or a single output script, into members appended to a JSON object that the
 * caller passes in. TransactionToJson writes the transaction's own fields first, then its inputs,
 * then its outputs, handing each output's script to OutputScriptToJson. The members about the
 * block come last because they may be cut short: a zero or unknown block hash ends the function
 * early with everything before it already in place.
 */
#include "rpc/rpctxjson.h"

#include "chain/base58check.h"
#include "chain/blockindex.h"
#include "primitives/transaction.h"
#include "rpc/rpchelpers.h"
#include "script/standard.h"
#include "util/strencodings.h"

#include <vector>

void OutputScriptToJson(const CScript& scriptPubKey, CJsonValue& out, bool fIncludeHex)
{
    out.push_back("asm", scriptPubKey.ToString());
    if (fIncludeHex)
        out.push_back("hex", EncodeHex(scriptPubKey.begin(), scriptPubKey.end()));

    // Starts as nonstandard so that the failure branch below has a defined type to name. A type
    // without a name also becomes "nonstandard", so "type" is present in both branches.
    OutputScriptType type = OutputNonStandard;
    std::vector<CTxDestination> vAddresses;
    int nRequired = 0;
    if (!ExtractScriptDestinations(scriptPubKey, type, vAddresses, nRequired)) {
        const char* pszType = GetOutputTypeName(type);
        out.push_back("type", pszType ? pszType : "nonstandard");
        return;
    }
    out.push_back("reqSigs", nRequired);
    const char* pszType = GetOutputTypeName(type);
    out.push_back("type", pszType ? pszType : "nonstandard");
    CJsonValue addresses = CJsonValue::EmptyArray();
    for (const CTxDestination& dest : vAddresses)
        addresses.push_back(CBase58Address(dest).ToString());
    out.push_back("addresses", std::move(addresses));
}

void TransactionToJson(const CTransaction& tx, const uint256& hashBlock, CJsonValue& entry)
{
    entry.push_back("txid", tx.GetHash().GetHexString());
    entry.push_back("version", static_cast<int64_t>(tx.nVersion));
    entry.push_back("time", static_cast<int64_t>(tx.nTime));
    entry.push_back("locktime", static_cast<int64_t>(tx.nLockTime));

    const bool fCoinbase = tx.IsCoinbaseTx();
    CJsonValue vin = CJsonValue::EmptyArray();
    for (const CTxIn& txin : tx.vin) {
        CJsonValue in = CJsonValue::EmptyObject();
        // A coinbase input spends no earlier output, so its script is shown as plain hex data,
        // without "txid", "vout" or a disassembly.
        if (fCoinbase) {
            in.push_back("coinbase", EncodeHex(txin.scriptSig.begin(), txin.scriptSig.end()));
        } else {
            in.push_back("txid", txin.prevout.hash.GetHexString());
            in.push_back("vout", static_cast<int64_t>(txin.prevout.n));
            CJsonValue scriptSig = CJsonValue::EmptyObject();
            scriptSig.push_back("asm", txin.scriptSig.ToString());
            scriptSig.push_back("hex", EncodeHex(txin.scriptSig.begin(), txin.scriptSig.end()));
            in.push_back("scriptSig", std::move(scriptSig));
        }
        in.push_back("sequence", static_cast<int64_t>(txin.nSequence));
        vin.push_back(std::move(in));
    }
    entry.push_back("vin", std::move(vin));

    CJsonValue vout = CJsonValue::EmptyArray();
    for (size_t i = 0; i < tx.vout.size(); i++) {
        const CTxOut& txout = tx.vout[i];
        CJsonValue out = CJsonValue::EmptyObject();
        out.push_back("value", AmountToRpcValue(txout.nValue));
        // The position in tx.vout, counted from 0; a later input spending this output shows the
        // same number as its "vout".
        out.push_back("n", static_cast<int64_t>(i));
        CJsonValue script = CJsonValue::EmptyObject();
        OutputScriptToJson(txout.scriptPubKey, script, true);
        out.push_back("scriptPubKey", std::move(script));
        vout.push_back(std::move(out));
    }
    entry.push_back("vout", std::move(vout));

    if (hashBlock == uint256())
        return;
    entry.push_back("blockhash", hashBlock.GetHexString());
    // find leaves the index unchanged for an unknown hash, where operator[] would insert an empty
    // entry.
    const auto it = mapBlockIndex.find(hashBlock);
    if (it == mapBlockIndex.end() || !it->second)
        return;
    const CBlockIndexEntry* pentry = it->second;
    // The newest main-chain block has no successor, so pnextMain alone would miss it and it is
    // compared with pentryBest. With nBestHeight 100, a block at height 100 gives 1 + 100 - 100 =
    // 1 confirmation and one at 95 gives 6. A known block off the main chain gets 0 and no times.
    if (pentry->pnextMain || pentry == pentryBest) {
        entry.push_back("confirmations", static_cast<int64_t>(1 + nBestHeight - pentry->nHeight));
        entry.push_back("time", static_cast<int64_t>(pentry->nTime));
        entry.push_back("blocktime", static_cast<int64_t>(pentry->nTime));
    } else {
        entry.push_back("confirmations", 0);
    }
}
