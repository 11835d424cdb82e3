/*
 * Implements the RPC commands that look up, search, build, decode, sign and send raw transactions,
 * and the one that lists the wallet's unspent outputs. Transactions cross the interface as hex
 * text of their network serialization. Four commands are split in two: a Prepare function checks
 * the arguments and returns a closure holding the remaining work, and the matching Rpc function
 * runs both halves at once. Signing is the longest path: the caller's texts are decoded into a
 * SignRawRequest, then the closure, run with cs_main held, finds the previous scripts, merges in
 * the caller's, signs, and verifies each input whose script is known.
 */
#include "rpc/rpcrawtransaction.h"

#include "chain/base58check.h"
#include "chain/txdb.h"
#include "net/relay.h"
#include "primitives/transaction.h"
#include "rpc/rpchelpers.h"
#include "rpc/rpcprotocol.h"
#include "rpc/rpcservices.h"
#include "rpc/rpctxjson.h"
#include "rpc/rpcwalletaccess.h"
#include "script/keystore.h"
#include "script/sign.h"
#include "script/standard.h"
#include "script/verify.h"
#include "util/cleanse.h"
#include "util/clientversion.h"
#include "util/serialize.h"
#include "util/streams.h"
#include "util/strencodings.h"
#include "validation/addrindex.h"
#include "validation/anchoredtx.h"
#include "validation/inputs.h"
#include "validation/mempool.h"
#include "validation/txadmission.h"
#include "wallet/wallet.h"

#include <boost/variant/get.hpp>

#include <algorithm>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <vector>

namespace {

// The decoded bytes of a hex text, wiped when the call is done with them: a raw transaction may
// be one the caller has not yet published.
class CWipedBytes
{
public:
    explicit CWipedBytes(const std::string& strHex) : vch(DecodeHex(strHex)) {}
    // The wipe covers the vector's current size, so code that shrinks vch before this point would
    // leave the bytes cut off unwiped. An empty vector is skipped because its data() may be null.
    ~CWipedBytes()
    {
        if (!vch.empty())
            CleanseMemory(vch.data(), vch.size());
    }
    // There is no copying, so the decoded bytes of one hex text have a single owner whose
    // destructor wipes them.
    CWipedBytes(const CWipedBytes&) = delete;
    CWipedBytes& operator=(const CWipedBytes&) = delete;

    std::vector<unsigned char> vch;
};

// Turns a failure while reading the transaction into the RPC error -22, so that the client sees a
// decode error and not the stream's own message.
CTransaction DecodeOneTransaction(const std::string& strHex)
{
    CWipedBytes bytes(strHex);
    CDataStream ss(bytes.vch, SerTypeNetwork, ProtocolVersion);
    CTransaction tx;
    try {
        ss >> tx;
    } catch (const std::exception&) {
        throw MakeRpcErrorObject(RpcErrorCode::DecodeOrRejectFailed, "TX decode failed");
    }
    return tx;
}

// Uses the same stream type and protocol version as the decoding functions, so text produced here
// can be handed back to the decode, sign and send commands.
std::string EncodeTransaction(const CTransaction& tx)
{
    CDataStream ss(SerTypeNetwork, ProtocolVersion);
    ss << tx;
    return EncodeHex(ss.begin(), ss.end());
}

}  // namespace

CJsonValue RpcGetRawTransaction(const JsonArray& params, bool fHelp)
{
    // The usage text is a plain runtime_error, not an RPC error object. It is thrown before the
    // lock is asserted, so asking for help does not need cs_main.
    if (fHelp || params.empty() || params.size() > 2)
        throw std::runtime_error(
            "getrawtransaction <txid> [verbose=0]\n"
            "If verbose=0, returns a string that is serialized, hex-encoded data for <txid>.\n"
            "If verbose is non-zero, returns an Object with information about <txid>.");
    AssertLockHeld(cs_main);
    uint256 hash;
    hash.SetHexString(params[0].get_str());
    // Without a second argument the short form is returned; a number other than zero selects the
    // object form.
    const bool fVerbose = params.size() > 1 && static_cast<int32_t>(params[1].get_int64()) != 0;

    CTransaction tx;
    uint256 hashBlock;
    if (!LookupTransaction(hash, tx, hashBlock))
        throw MakeRpcErrorObject(RpcErrorCode::ItemInvalidOrAbsent,
                                 "No information available about transaction");
    // Both forms need the hex: the short one returns it alone, the verbose one puts it first in
    // the object, ahead of the members TransactionToJson adds.
    const std::string strHex = EncodeTransaction(tx);
    if (!fVerbose)
        return strHex;
    CJsonValue result = CJsonValue::EmptyObject();
    result.push_back("hex", strHex);
    TransactionToJson(tx, hashBlock, result);
    return result;
}

// Only the argument count and the address are checked here. The other three arguments are read
// inside the returned work, after the index search, so an error in them surfaces only when that
// work runs, behind a failure of the search.
RpcLockedWork PrepareSearchRawTransactions(const JsonArray& params, bool fHelp)
{
    if (fHelp || params.empty() || params.size() > 4)
        throw std::runtime_error(
            "searchrawtransactions <address> [verbose=1] [skip=0] [count=100]\n");
    const CBase58Address address(params[0].get_str());
    if (!address.IsValid())
        throw MakeRpcErrorObject(RpcErrorCode::ItemInvalidOrAbsent, "Invalid Tavrin address");
    // The address is copied but params is held by reference, so the caller must keep the array
    // alive until the work has run.
    return [&params, address] {
        AssertLockHeld(cs_main);
        std::vector<uint256> vtxhash;
        if (!FindTransactionsByDestination(address.GetDestination(), vtxhash))
            throw MakeRpcErrorObject(RpcErrorCode::DatabaseFailure, "Cannot search for address");

        const bool fVerbose =
            params.size() > 1 ? static_cast<int32_t>(params[1].get_int64()) != 0 : true;
        // The 32-bit skip and count are combined in 64 bits, so no sum of them can overflow.
        int64_t nSkip = params.size() > 2 ? static_cast<int32_t>(params[2].get_int64()) : 0;
        // A negative count is treated as zero and yields an empty array, not an error.
        int64_t nCount = params.size() > 3 ? static_cast<int32_t>(params[3].get_int64()) : 100;
        if (nCount < 0)
            nCount = 0;
        const int64_t nTotal = static_cast<int64_t>(vtxhash.size());
        // A negative skip counts back from the end of the list. With 25 transactions, a skip of
        // -10 becomes 15 and the last ten are returned; a skip of -40 becomes -15 and is then
        // raised to 0, the start of the list.
        if (nSkip < 0) {
            nSkip += nTotal;
            if (nSkip < 0)
                nSkip = 0;
        }

        CJsonValue result = CJsonValue::EmptyArray();
        // After this test nSkip lies between 0 and nTotal - 1, which the indexing of vtxhash below
        // relies on. A skip at or past the end gives an empty array.
        if (nSkip >= nTotal || nCount == 0)
            return result;
        // The end is exclusive and cut to the list's size: with 25 transactions, skip 15 and count
        // 100 give min(25, 115) = 25, so entries 15 to 24 are visited.
        const int64_t nEnd = std::min(nTotal, nSkip + nCount);
        for (int64_t i = nSkip; i < nEnd; i++) {
            CTransaction tx;
            uint256 hashBlock;
            if (!LookupTransaction(vtxhash[i], tx, hashBlock)) {
                // A transaction that is indexed but cannot be looked up still takes a place in the
                // result. The entries after it keep their positions, and a client paging by skip
                // and count stays in step.
                CJsonValue error = CJsonValue::EmptyObject();
                error.push_back("ERROR", "Cannot read transaction from disk");
                result.push_back(std::move(error));
                continue;
            }
            const std::string strHex = EncodeTransaction(tx);
            if (!fVerbose) {
                result.push_back(strHex);
                continue;
            }
            CJsonValue entry = CJsonValue::EmptyObject();
            TransactionToJson(tx, hashBlock, entry);
            entry.push_back("hex", strHex);
            result.push_back(std::move(entry));
        }
        return result;
    };
}

// The work runs before this call returns, so the reference it holds to params stays valid. The
// caller must already hold cs_main, which the work asserts.
CJsonValue RpcSearchRawTransactions(const JsonArray& params, bool fHelp)
{
    return PrepareSearchRawTransactions(params, fHelp)();
}

RpcLockedWork PrepareCreateRawTransaction(const JsonArray& params, bool fHelp)
{
    if (fHelp || params.size() != 2)
        throw std::runtime_error(
            "createrawtransaction [{\"txid\":txid,\"vout\":n},...] {address:amount,...}\n"
            "Create a transaction spending given inputs\n"
            "(array of objects containing transaction id and output number),\n"
            "sending to given address(es).\n"
            "Returns hex-encoded raw transaction.\n"
            "Note that the transaction's inputs are not signed, and\n"
            "it is not stored in the wallet or transmitted to the network.");
    // The types are checked before either argument is walked, so the loops below can take the
    // first as an array and the second as an object.
    CheckRpcParamTypes(params, {array_type, obj_type});

    CTransaction rawTx;
    for (const CJsonValue& input : params[0].get_array()) {
        rawTx.vin.emplace_back(ParseRpcInputObject(input));
    }

    // A JSON object can carry the same name twice, so repeated addresses have to be looked for.
    // The set holds decoded addresses and serves only this check; the outputs themselves keep the
    // order in which the object lists them.
    std::set<CBase58Address> setAddresses;
    for (const JsonMember& output : params[1].get_obj()) {
        const CBase58Address address(output.first);
        if (!address.IsValid())
            throw MakeRpcErrorObject(RpcErrorCode::ItemInvalidOrAbsent,
                                     "Invalid Pelmora address: " + output.first);
        if (!setAddresses.insert(address).second)
            throw MakeRpcErrorObject(RpcErrorCode::ParameterInvalid,
                                     "Invalid parameter, duplicated address: " + output.first);
        CScript scriptPubKey;
        SetPayToDestination(scriptPubKey, address.GetDestination());
        // The amount is parsed after the address checks, so for one output a bad or repeated
        // address is reported ahead of a bad amount.
        const CAmount nAmount = ParseRpcAmount(output.second);
        rawTx.vout.emplace_back(nAmount, scriptPubKey);
    }
    // Nothing of it needs the chain: the whole transaction is made before the locks.
    const std::string strHex = EncodeTransaction(rawTx);
    // The closure owns a copy of the finished text and needs neither params nor a lock, so it may
    // run after the arguments are gone.
    return [strHex] { return CJsonValue(strHex); };
}

CJsonValue RpcCreateRawTransaction(const JsonArray& params, bool fHelp)
{
    return PrepareCreateRawTransaction(params, fHelp)();
}

CJsonValue RpcDecodeRawTransaction(const JsonArray& params, bool fHelp)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error(
            "decoderawtransaction <hex string>\n"
            "Return a JSON object representing the serialized, hex-encoded transaction.");
    AssertLockHeld(cs_main);
    CheckRpcParamTypes(params, {str_type});
    const CTransaction tx = DecodeOneTransaction(params[0].get_str());
    CJsonValue result = CJsonValue::EmptyObject();
    // The zero block hash says that no block is known for this transaction: it comes from the
    // caller's text and is not looked up.
    TransactionToJson(tx, uint256(), result);
    return result;
}

CJsonValue RpcDecodeScript(const JsonArray& params, bool fHelp)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error(
            "decodescript <hex string>\n"
            "Decode a hex-encoded script.");
    CheckRpcParamTypes(params, {str_type});
    CScript script;
    // An empty text is accepted as the empty script and does not go through ParseRpcHexParam; any
    // other text must pass that function's checks.
    if (!params[0].get_str().empty()) {
        const std::vector<unsigned char> vch = ParseRpcHexParam(params[0], "argument");
        script = CScript(vch.begin(), vch.end());
    }
    CJsonValue result = CJsonValue::EmptyObject();
    OutputScriptToJson(script, result, false);
    // This is the address that would pay to the hash of the given script, with the script itself
    // as the redeem script. It is computed for whatever script was given, including the empty one.
    result.push_back("p2sh", CBase58Address(CTxDestination(CScriptID(script))).ToString());
    return result;
}

namespace {

// Maps the accepted spellings to signature hash flags. The map is filled once, under call_once,
// and only read afterwards, so concurrent callers can share the returned reference. Lookups are
// exact: "all" or "ANYONECANPAY|ALL" is not found.
const std::map<std::string, int>& SignatureHashTypes()
{
    static std::map<std::string, int> mapTypes;
    static std::once_flag once;
    std::call_once(once, [] {
        mapTypes = {
            {"ALL", SIGHASH_ALL},
            {"ALL|ANYONECANPAY", SIGHASH_ALL | SIGHASH_ANYONECANPAY},
            {"NONE", SIGHASH_NONE},
            {"NONE|ANYONECANPAY", SIGHASH_NONE | SIGHASH_ANYONECANPAY},
            {"SINGLE", SIGHASH_SINGLE},
            {"SINGLE|ANYONECANPAY", SIGHASH_SINGLE | SIGHASH_ANYONECANPAY},
        };
    });
    return mapTypes;
}

// The outpoints' scripts the node itself knows, one input at a time so a missing previous
// transaction leaves only its own input unmapped.
void MapKnownPreviousOutputs(const CTransaction& txMerged, std::map<COutPoint, CScript>& mapPrevOut)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    for (const CTxIn& txin : txMerged.vin) {
        CTransaction tempTx;
        // The temporary transaction carries just this input, so a failed fetch says nothing about
        // the others. With all inputs in one fetch, a single unknown previous transaction could
        // leave the rest without scripts.
        tempTx.vin.push_back(txin);
        FetchedInputs mapPrevTx;
        bool fInvalid = false;
        {
            // The fetch's return value is dropped on purpose, as what arrived in mapPrevTx
            // decides. The inner block closes the database handle before the results are used.
            CTxDB txdb("r");
            (void)FetchInputs(tempTx, txdb, PendingTxIndex(), CInputOptions::ForPool(), mapPrevTx,
                              fInvalid);
        }
        const auto it = mapPrevTx.find(txin.prevout.hash);
        if (it == mapPrevTx.end())
            continue;
        const CTransaction& txPrev = it->second.second;
        // The output index comes from the caller's transaction and may lie past the end of the
        // previous one. Such an input stays unmapped, so the result is incomplete unless the
        // caller supplies a script for it.
        if (txin.prevout.n < txPrev.vout.size())
            mapPrevOut[txin.prevout] = txPrev.vout[txin.prevout.n].scriptPubKey;
    }
}

// One entry of the previous outputs the caller lists, read before the locks. An entry whose
// redeem script could not be read keeps that error, as it is reported only after the entry's
// script was matched against the node's own.
struct SignPrevOut
{
    COutPoint outpoint;
    CScript scriptPubKey;
    // Null when the redeem script was read or none was needed. MergeGivenPrevOuts rethrows it.
    std::exception_ptr redeemError;
};

// Everything signrawtransaction reads from its caller, decoded before it takes cs_main. An error
// that the command reports after a check needing the chain waits here for that check.
struct SignRawRequest
{
    // Holds at least one transaction once decoding has succeeded. The first is the base that gets
    // signed; all of them, the first included, contribute their signatures.
    std::vector<CTransaction> vVariants;
    bool fGivenKeys = false;
    // Receives keys and redeem scripts only when the caller gave keys, so without them it stays
    // empty.
    CBasicKeyStore tempKeystore;
    std::vector<SignPrevOut> vPrevOuts;
    std::exception_ptr prevOutError;  // the entry after the last in vPrevOuts could not be read
    int nHashType = SIGHASH_ALL;
    // An unknown hash type name is only noted here. The error is raised after the previous outputs
    // were merged, so problems with those are reported first.
    bool fHashTypeValid = true;
};

// Reads transactions back to back until the stream is used up, which lets a caller concatenate
// differently signed copies of one transaction. Bytes left over that do not form a whole
// transaction fail the entire call, and an input without bytes is reported as missing.
std::vector<CTransaction> DecodeTransactionVariants(const std::string& strHex)
{
    std::vector<CTransaction> vVariants;
    CWipedBytes bytes(strHex);
    CDataStream ss(bytes.vch, SerTypeNetwork, ProtocolVersion);
    while (!ss.empty()) {
        try {
            CTransaction tx;
            ss >> tx;
            vVariants.push_back(tx);
        } catch (const std::exception&) {
            throw MakeRpcErrorObject(RpcErrorCode::DecodeOrRejectFailed, "TX decode failed");
        }
    }
    if (vVariants.empty())
        throw MakeRpcErrorObject(RpcErrorCode::DecodeOrRejectFailed, "Missing transaction");
    return vVariants;
}

// Stops at the first key that does not parse or that the store refuses, with the same message for
// both, so the reply does not say which key it was.
void ReadGivenKeys(const JsonArray& keys, CBasicKeyStore& keystore)
{
    for (const CJsonValue& key : keys) {
        CBase58Secret secret;
        if (!secret.ParseText(key.get_str()))
            throw MakeRpcErrorObject(RpcErrorCode::ItemInvalidOrAbsent, "Invalid private key");
        if (!keystore.AddKey(secret.ToKey()))
            throw MakeRpcErrorObject(RpcErrorCode::ItemInvalidOrAbsent, "Invalid private key");
    }
}

SignPrevOut ReadPrevOut(const CJsonValue& prevOut, bool fGivenKeys, CBasicKeyStore& keystore)
{
    // Tested ahead of the member checks so that an entry which is no object gets a message naming
    // the members expected.
    if (prevOut.type() != obj_type)
        throw MakeRpcErrorObject(RpcErrorCode::DecodeOrRejectFailed,
                                 "expected object with {\"txid'\",\"vout\",\"scriptPubKey\"}");
    CheckRpcObjectTypes(prevOut,
                        {{"txid", str_type}, {"vout", int_type}, {"scriptPubKey", str_type}});
    const std::string& strTxid = FindJsonMember(prevOut, "txid").get_str();
    if (!IsHexString(strTxid))
        throw MakeRpcErrorObject(RpcErrorCode::DecodeOrRejectFailed, "txid must be hexadecimal");
    const int32_t nOut = static_cast<int32_t>(FindJsonMember(prevOut, "vout").get_int64());
    // The sign is tested while the number is still signed; after the conversion to uint32_t below,
    // -1 would turn into the valid-looking index 4294967295.
    if (nOut < 0)
        throw MakeRpcErrorObject(RpcErrorCode::DecodeOrRejectFailed, "vout must be positive");
    const std::string& strScript = FindJsonMember(prevOut, "scriptPubKey").get_str();
    if (!IsHexString(strScript))
        throw MakeRpcErrorObject(RpcErrorCode::DecodeOrRejectFailed,
                                 "scriptPubKey must be hexadecimal");
    const std::vector<unsigned char> vchScript = DecodeHex(strScript);
    SignPrevOut entry;
    entry.outpoint = COutPoint(uint256(strTxid), static_cast<uint32_t>(nOut));
    entry.scriptPubKey = CScript(vchScript.begin(), vchScript.end());
    // A redeem script is read only when the caller also gave keys and the output pays to a script
    // hash. In other cases a "redeemScript" member is ignored, and signing relies on what the
    // chosen key store already holds.
    if (fGivenKeys && entry.scriptPubKey.IsScriptHashOutput()) {
        try {
            CheckRpcObjectTypes(prevOut, {{"txid", str_type},
                                          {"vout", int_type},
                                          {"scriptPubKey", str_type},
                                          {"redeemScript", str_type}});
            const std::vector<unsigned char> vchRedeem =
                ParseRpcHexParam(FindJsonMember(prevOut, "redeemScript"), "redeemScript");
            (void)keystore.AddCScript(CScript(vchRedeem.begin(), vchRedeem.end()));
        } catch (...) {
            // Catching everything is needed because CRpcErrorObject is not a std::exception. The
            // entry is still returned, so its script can be compared with the node's before this
            // error is raised.
            entry.redeemError = std::current_exception();
        }
    }
    return entry;
}

// The caller's scripts join the node's own; one that contradicts the node's is refused.
void MergeGivenPrevOuts(const SignRawRequest& request, std::map<COutPoint, CScript>& mapPrevOut)
{
    // Works through the entries in the caller's order, and for each one a script mismatch comes
    // before its redeem script error. The errors thus appear as if every entry were read and
    // checked in turn, although the reading was done earlier.
    for (const SignPrevOut& entry : request.vPrevOuts) {
        const auto it = mapPrevOut.find(entry.outpoint);
        if (it == mapPrevOut.end()) {
            // The added script also binds later entries: a second one for the same outpoint passes
            // if its script is equal and is refused as a mismatch otherwise.
            mapPrevOut[entry.outpoint] = entry.scriptPubKey;
        } else if (it->second != entry.scriptPubKey) {
            throw MakeRpcErrorObject(RpcErrorCode::DecodeOrRejectFailed,
                                     "Previous output scriptPubKey mismatch:\n" +
                                         it->second.ToString() + "\nvs:\n" +
                                         entry.scriptPubKey.ToString());
        }
        if (entry.redeemError)
            std::rethrow_exception(entry.redeemError);
    }
    // Raised last because it belongs to the entry after those in vPrevOuts. If the second of three
    // entries is unreadable, the first is checked in full, then the second's error is thrown, and
    // the third is never read.
    if (request.prevOutError)
        std::rethrow_exception(request.prevOutError);
}

// Signs what the key store can and merges the variants' signatures; whether every input
// now verifies.
bool SignAndMergeInputs(CTransaction& txMerged, const std::vector<CTransaction>& vVariants,
                        const std::map<COutPoint, CScript>& mapPrevOut, const CKeyStore& keystore,
                        int nHashType)
{
    // Masking out the ANYONECANPAY bit makes SINGLE and SINGLE|ANYONECANPAY compare alike.
    const bool fHashSingle = (nHashType & ~SIGHASH_ANYONECANPAY) == SIGHASH_SINGLE;
    bool fComplete = true;
    for (unsigned int i = 0; i < txMerged.vin.size(); i++) {
        CTxIn& txin = txMerged.vin[i];
        const auto it = mapPrevOut.find(txin.prevout);
        if (it == mapPrevOut.end()) {
            // Without the previous script the input can be neither signed nor verified. It keeps
            // the signature script of the first variant, and the loop goes on so that the other
            // inputs are still signed.
            fComplete = false;
            continue;
        }
        const CScript& prevPubKey = it->second;
        // Clearing loses nothing: txMerged is a copy of the first variant, whose own signature
        // script is still in vVariants and is merged back below.
        txin.scriptSig.clear();
        // SINGLE signs the output with the same index as the input, so an input without such an
        // output is not signed. With three inputs and two outputs, input 2 is skipped here but can
        // still take a signature from a variant.
        if (!fHashSingle || i < txMerged.vout.size())
            (void)SignTransactionInput(keystore, prevPubKey, txMerged, i, nHashType);
        // A variant with fewer inputs than the first has nothing to add for this one.
        for (const CTransaction& txv : vVariants) {
            // Variants are matched by input position, not by outpoint. Each pass merges into the
            // result of the one before, so signatures gathered from several partly signed copies
            // add up.
            if (i < txv.vin.size())
                txin.scriptSig = MergeInputSignatures(prevPubKey, txMerged, i, txin.scriptSig,
                                                      txv.vin[i].scriptSig);
        }
        // Completeness is decided by verifying the merged script, not by whether signing
        // succeeded: the key store may have had no key while a variant already carried the full
        // signature.
        if (!VerifyScriptForTx(txin.scriptSig, prevPubKey, txMerged, i,
                               CHECK_STRICT_ENCODING | CHECK_NULL_DUMMY | CHECK_UPGRADABLE_NOPS, 0))
            fComplete = false;
    }
    return fComplete;
}

std::shared_ptr<SignRawRequest> ReadSignRawRequest(const JsonArray& params)
{
    auto request = std::make_shared<SignRawRequest>();
    request->vVariants = DecodeTransactionVariants(params[0].get_str());
    // A null stands for an omitted argument, but an empty array counts as given keys: the wallet
    // is then left out, and only signatures already present in the variants can be merged.
    request->fGivenKeys = params.size() > 2 && !params[2].is_null();
    if (request->fGivenKeys)
        ReadGivenKeys(params[2].get_array(), request->tempKeystore);
    if (params.size() > 1 && !params[1].is_null()) {
        for (const CJsonValue& prevOut : params[1].get_array()) {
            try {
                request->vPrevOuts.push_back(
                    ReadPrevOut(prevOut, request->fGivenKeys, request->tempKeystore));
            } catch (...) {
                // Reading stops at the first unreadable entry, and its error is kept for
                // MergeGivenPrevOuts. The entries before it remain in vPrevOuts because they have
                // to be checked against the node's scripts first.
                request->prevOutError = std::current_exception();
                break;
            }
        }
    }
    if (params.size() > 3 && !params[3].is_null()) {
        const auto& mapTypes = SignatureHashTypes();
        const auto it = mapTypes.find(params[3].get_str());
        request->fHashTypeValid = it != mapTypes.end();
        if (request->fHashTypeValid)
            request->nHashType = it->second;
    }
    return request;
}

}  // namespace

RpcLockedWork PrepareSignRawTransaction(const JsonArray& params, bool fHelp)
{
    if (fHelp || params.empty() || params.size() > 4)
        throw std::runtime_error(
            "signrawtransaction <hex string> "
            "[{\"txid\":txid,\"vout\":n,\"scriptPubKey\":hex,\"redeemScript\":hex},...] "
            "[<privatekey1>,...] [sighashtype=\"ALL\"]\n"
            "Sign inputs for raw transaction (serialized, hex-encoded).\n"
            "Second optional argument (may be null) is an array of previous transaction outputs "
            "that\n"
            "this transaction depends on but may not yet be in the block chain.\n"
            "Third optional argument (may be null) is an array of base58-encoded private\n"
            "keys that, if given, will be the only keys used to sign the transaction.\n"
            "Fourth optional argument is a string that is one of six values; ALL, NONE, SINGLE or\n"
            "ALL|ANYONECANPAY, NONE|ANYONECANPAY, SINGLE|ANYONECANPAY.\n"
            "Returns json object with keys:\n"
            "  hex : raw transaction with signature(s) (hex-encoded string)\n"
            "  complete : 1 if transaction has a complete set of signature (0 if not)" +
            WalletPassphraseHelpNote());
    CheckRpcParamTypes(params, {str_type, array_type, array_type, str_type}, true);
    // The caller's texts are decoded here, before the chain lock: a long one holds up nothing.
    const std::shared_ptr<SignRawRequest> request = ReadSignRawRequest(params);
    // The closure shares ownership of the request and holds no reference to params, so it does not
    // depend on the caller's arguments staying alive.
    return [request] {
        AssertLockHeld(cs_main);
        // Index 0 exists because DecodeTransactionVariants throws rather than return an empty
        // list. Version, outputs and input list are taken from this first variant; the others add
        // only signature scripts.
        CTransaction txMerged(request->vVariants[0]);
        std::map<COutPoint, CScript> mapPrevOut;
        MapKnownPreviousOutputs(txMerged, mapPrevOut);
        const CWallet* pwallet = g_rpcNodeServices.Get().MainWallet();
        // The unlocked wallet is required only when its keys are going to be used. The check
        // stands before the merge, so its error precedes those about the listed outputs.
        if (!request->fGivenKeys && pwallet)
            RequireUnlockedWallet();
        MergeGivenPrevOuts(*request, mapPrevOut);
        if (!request->fHashTypeValid)
            throw MakeRpcErrorObject(RpcErrorCode::ParameterInvalid, "Invalid sighash param");
        // One store is used, never both: given keys exclude the wallet's. With neither keys nor a
        // wallet the temporary store is empty, and the command merely merges and verifies the
        // signatures it was handed.
        const CKeyStore& keystore = request->fGivenKeys || !pwallet
                                        ? static_cast<const CKeyStore&>(request->tempKeystore)
                                        : static_cast<const CKeyStore&>(*pwallet);
        const bool fComplete = SignAndMergeInputs(txMerged, request->vVariants, mapPrevOut,
                                                  keystore, request->nHashType);
        CJsonValue result = CJsonValue::EmptyObject();
        result.push_back("hex", EncodeTransaction(txMerged));
        result.push_back("complete", fComplete);
        return result;
    };
}

CJsonValue RpcSignRawTransaction(const JsonArray& params, bool fHelp)
{
    return PrepareSignRawTransaction(params, fHelp)();
}

CJsonValue RpcSendRawTransaction(const JsonArray& params, bool fHelp)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error(
            "sendrawtransaction <hex string>\n"
            "Submits raw transaction (serialized, hex-encoded) to local node and network.");
    CheckRpcParamTypes(params, {str_type});
    const CTransaction tx = DecodeOneTransaction(params[0].get_str());
    const uint256 hashTx = tx.GetHash();

    CTransaction existing;
    uint256 hashBlock;
    // There are three outcomes. A transaction found in a block is refused, one found outside a
    // block skips admission and is broadcast again, and an unknown one must first be accepted by
    // the memory pool. Sending the same transaction again before it is in a block therefore
    // returns its hash, not an error.
    if (LookupTransaction(hashTx, existing, hashBlock)) {
        if (hashBlock != uint256())
            throw MakeRpcErrorObject(RpcErrorCode::ItemInvalidOrAbsent,
                                     "transaction already in block " + hashBlock.GetHexString());
    } else if (!AcceptToMemoryPool(mempool, tx, true, nullptr, false, false)) {
        throw MakeRpcErrorObject(RpcErrorCode::DecodeOrRejectFailed, "TX rejected");
    }
    // Reached only for a transaction that was already known outside a block or has just been
    // admitted, so one refused by the pool is not relayed.
    BroadcastTransaction(tx, hashTx);
    return hashTx.GetHexString();
}

RpcLockedWork PrepareListUnspent(const JsonArray& params, bool fHelp)
{
    if (fHelp || params.size() > 3)
        throw std::runtime_error(
            "listunspent [minconf=1] [maxconf=9999999]  [\"address\",...]\n"
            "Returns array of unspent transaction outputs\n"
            "with between minconf and maxconf (inclusive) confirmations.\n"
            "Optionally filtered to only include txouts paid to specified addresses.\n"
            "Results are an array of Objects, each of which has:\n"
            "{txid, vout, scriptPubKey, amount, confirmations}");
    CheckRpcParamTypes(params, {int_type, int_type, array_type});
    const int32_t nMinDepth = params.size() > 0 ? static_cast<int32_t>(params[0].get_int64()) : 1;
    const int32_t nMaxDepth =
        params.size() > 1 ? static_cast<int32_t>(params[1].get_int64()) : 9999999;

    // Stays empty when no address list, or an empty one, is given, which the work below takes as
    // no filter.
    std::set<CBase58Address> setAddress;
    if (params.size() > 2) {
        for (const CJsonValue& input : params[2].get_array()) {
            const CBase58Address address(input.get_str());
            if (!address.IsValid())
                throw MakeRpcErrorObject(RpcErrorCode::ItemInvalidOrAbsent,
                                         "Invalid Pelmora address: " + input.get_str());
            if (!setAddress.insert(address).second)
                throw MakeRpcErrorObject(
                    RpcErrorCode::ParameterInvalid,
                    "Invalid parameter, duplicated address: " + input.get_str());
        }
    }

    // The bounds and the address set are copied into the closure, so it can run after params is
    // gone. Every argument error has been raised by this point.
    return [nMinDepth, nMaxDepth, setAddress] {
        const CWallet* pwallet = g_rpcNodeServices.Get().MainWallet();
        CJsonValue results = CJsonValue::EmptyArray();
        // The command needs a wallet; the dispatch refuses it without one.
        if (!pwallet)
            return results;
        // The loop reads wallet transactions and the address book directly, so the caller must
        // hold the wallet's lock for the whole run.
        AssertLockHeld(pwallet->cs_wallet);
        std::vector<CSpendableOutput> vecOutputs;
        pwallet->ListSpendableOutputs(vecOutputs, false, nullptr, OUTPUTS_ALL, false);
        for (const CSpendableOutput& out : vecOutputs) {
            // Both bounds are inclusive: with minconf 1 and maxconf 6, outputs at depth 1 and 6
            // are listed and one at depth 0 is not.
            if (out.nDepth < nMinDepth || out.nDepth > nMaxDepth)
                continue;
            const CTxOut& txout = out.tx->vout[out.i];
            CTxDestination address;
            const bool fHasAddress = ExtractScriptDestination(txout.scriptPubKey, address);
            // An output whose script yields no single destination cannot match a filter and is
            // dropped when one is set. Without a filter it is listed, but has no "address" or
            // "account" member.
            if (!setAddress.empty() && (!fHasAddress || !setAddress.count(CBase58Address(address))))
                continue;

            CJsonValue entry = CJsonValue::EmptyObject();
            entry.push_back("txid", out.tx->GetHash().GetHexString());
            entry.push_back("vout", static_cast<int64_t>(out.i));
            if (fHasAddress) {
                entry.push_back("address", CBase58Address(address).ToString());
                const auto it = pwallet->mapAddressBook.find(address);
                if (it != pwallet->mapAddressBook.end())
                    entry.push_back("account", it->second);
            }
            entry.push_back("scriptPubKey",
                            EncodeHex(txout.scriptPubKey.begin(), txout.scriptPubKey.end()));
            // The script hash is the destination itself, so it serves as the key for finding the
            // redeem script in the wallet. When the wallet does not have that script the member is
            // left out and the output is still listed.
            if (txout.scriptPubKey.IsScriptHashOutput() && fHasAddress) {
                if (const CScriptID* pScriptID = boost::get<CScriptID>(&address)) {
                    CScript redeemScript;
                    if (pwallet->LookupRedeemScript(*pScriptID, redeemScript))
                        entry.push_back("redeemScript",
                                        EncodeHex(redeemScript.begin(), redeemScript.end()));
                }
            }
            entry.push_back("amount", AmountToRpcValue(txout.nValue));
            entry.push_back("confirmations", static_cast<int64_t>(out.nDepth));
            entry.push_back("spendable", out.fSpendable);
            results.push_back(std::move(entry));
        }
        return results;
    };
}

CJsonValue RpcListUnspent(const JsonArray& params, bool fHelp)
{
    return PrepareListUnspent(params, fHelp)();
}
