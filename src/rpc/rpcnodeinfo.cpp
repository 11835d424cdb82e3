#include "rpc/rpcnodeinfo.h"

#include "chain/base58check.h"
#include "chain/blockindex.h"
#include "chain/blocktree.h"
#include "chain/chainparams.h"
#include "chain/signedmessage.h"
#include "key/pubkey.h"
#include "net/net.h"
#include "net/netbase.h"
#include "rpc/jsontext.h"
#include "rpc/nodestatus.h"
#include "rpc/rpcaddressdesc.h"
#include "rpc/rpcblockchain.h"
#include "rpc/rpchelpers.h"
#include "rpc/rpcprotocol.h"
#include "rpc/rpcservices.h"
#include "rpc/rpctable.h"
#include "rpc/rpcwallet.h"
#include "script/ismine.h"
#include "util/clientversion.h"
#include "util/strencodings.h"
#include "util/timedata.h"
#include "util/version.h"
#include "validation/warnings.h"
#include "wallet/wallet.h"
#include "wallet/walletsettings.h"

#include <boost/variant/get.hpp>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

// The members a valid address shares between validateaddress and validatepubkey, after
// "address" (and validatepubkey's "iscompressed"): ownership in the main wallet, what lies
// behind an owned or watched address, and its account.
void AppendOwnership(CJsonValue& ret, const CTxDestination& dest)
{
    const CWallet* pwallet = g_rpcNodeServices.Get().MainWallet();
    const int nLevel = pwallet ? static_cast<int>(GetDestinationOwnership(*pwallet, dest)) : 0;
    ret.push_back("ismine", nLevel == 2);
    if (nLevel != 0) {
        ret.push_back("iswatchonly", nLevel == 1);
        const CJsonValue description =
            boost::apply_visitor(AddressDescriptionVisitor(*pwallet, nLevel), dest);
        for (const JsonMember& member : description.get_obj())
            ret.push_back(member.first, member.second);
    }
    // The label of any address the book holds, a payee's as well as one of ours.
    if (!pwallet)
        return;
    AssertLockHeld(pwallet->cs_wallet);
    const auto it = pwallet->mapAddressBook.find(dest);
    if (it != pwallet->mapAddressBook.end())
        ret.push_back("account", it->second);
}

}  // namespace

namespace {

// What getinfo's object is made of beside the node's snapshot: the wallet's figures and the
// settings.
struct CInfoOwnInputs
{
    bool fWallet = false;
    CWalletInfoFigures figures;
    bool fLite = false;
    CAmount nPayTxFee = 0;
    CAmount nMinInput = 0;
    bool fEncrypted = false;
    int64_t nUnlockedUntil = 0;

    bool operator==(const CInfoOwnInputs& o) const
    {
        return fWallet == o.fWallet && figures == o.figures && fLite == o.fLite &&
               nPayTxFee == o.nPayTxFee && nMinInput == o.nMinInput && fEncrypted == o.fEncrypted &&
               nUnlockedUntil == o.nUnlockedUntil;
    }
};

// Everything getinfo's object is made of, read once a call.
struct CInfoInputs : CInfoOwnInputs
{
    CNodeStatus status;
};

CInfoOwnInputs InfoOwnInputs(const CWallet* pwallet, const CWalletInfoFigures& figures)
{
    CInfoOwnInputs in;
    in.fWallet = pwallet != nullptr;
    if (pwallet)
        in.figures = figures;
    in.fLite = fLiteMode;
    in.nPayTxFee = nPayTxFee.load();
    in.nMinInput = nMinInputValue.load();
    in.fEncrypted = pwallet && pwallet->IsEncrypted();
    if (in.fEncrypted)
        in.nUnlockedUntil = WalletUnlockedUntil();
    return in;
}

CInfoInputs InfoInputs(CNodeStatus status, const CWallet* pwallet,
                       const CWalletInfoFigures& figures)
{
    CInfoInputs in;
    static_cast<CInfoOwnInputs&>(in) = InfoOwnInputs(pwallet, figures);
    in.status = std::move(status);
    return in;
}

// getinfo's object from the node's status and, with a wallet, its figures. Its members are
// placed in room made for all of them at once.
CJsonValue InfoObject(const CInfoInputs& in)
{
    const CNodeStatus& status = in.status;
    const CWalletInfoFigures& figures = in.figures;
    JsonObject obj;
    obj.reserve(21);
    obj.emplace_back("version", GetClientBuildString());
    obj.emplace_back("protocolversion", ProtocolVersion);
    if (in.fWallet) {
        const CWalletBalances& balances = figures.balances;
        obj.emplace_back("walletversion", figures.nVersion);
        obj.emplace_back("balance", AmountToRpcValue(balances.nTrusted));
        if (!in.fLite)
            obj.emplace_back("veilmix_balance", AmountToRpcValue(balances.nMixed));
        obj.emplace_back("newmint", AmountToRpcValue(balances.nNewlyMinted));
        obj.emplace_back("stake", AmountToRpcValue(balances.nStake));
    }
    obj.emplace_back("blocks", status.nBlocks);
    obj.emplace_back("timeoffset", status.nTimeOffset);
    obj.emplace_back("moneysupply", AmountToRpcValue(status.nMoneySupply));
    obj.emplace_back("connections", status.nConnections);
    obj.emplace_back("proxy", status.strProxy);
    obj.emplace_back("ip", status.strLocalIp);
    obj.emplace_back("difficulty", status.dDifficulty);
    obj.emplace_back("testnet", status.fTestnet);
    if (in.fWallet) {
        obj.emplace_back("keypoololdest", figures.nOldestPoolTime);
        obj.emplace_back("keypoolsize", figures.nPoolSize);
    }
    obj.emplace_back("paytxfee", AmountToRpcValue(in.nPayTxFee));
    obj.emplace_back("mininput", AmountToRpcValue(in.nMinInput));
    if (in.fEncrypted)
        obj.emplace_back("unlocked_until", in.nUnlockedUntil);
    obj.emplace_back("errors", status.strWarnings);
    return CJsonValue(std::move(obj));
}

// What getinfo's text is written from, with the node's snapshot left out and its stamp in its
// place: comparing them costs no copy of the snapshot's texts.
struct CInfoKey
{
    CNodeStatusStamp stamp;
    CInfoOwnInputs inputs;

    bool operator==(const CInfoKey& o) const { return stamp == o.stamp && inputs == o.inputs; }
};

// Between changes of the chain, the wallet and its pool, getinfo waits for neither lock.
bool ReadKeptInfoKey(const JsonArray& params, CInfoKey& keyRet)
{
    if (!params.empty())
        return false;
    // The wallet's figures and the stamp of one best block: a block between the two reads sends
    // the call to the locks.
    const uint64_t nBestBlockChanges = BestBlockChangesWithoutLock();
    const CWallet* pwallet = g_rpcNodeServices.Get().MainWallet();
    CWalletInfoFigures figures;
    if (pwallet && !pwallet->ReadKeptInfoFigures(figures))
        return false;
    keyRet.stamp = ReadNodeStatusStamp();
    if (keyRet.stamp.nBestBlockChanges != nBestBlockChanges)
        return false;
    keyRet.inputs = InfoOwnInputs(pwallet, figures);
    return true;
}

// The inputs with the snapshot, read between two equal keys: a change meanwhile sends the call
// to the locks. A kept answer never waits for cs_main: the tip's first read after a change is
// the locked call's.
bool ReadKeptInfoInputs(const JsonArray& params, CInfoKey& keyRet, CInfoInputs& inputsRet)
{
    if (!ReadKeptInfoKey(params, keyRet))
        return false;
    static_cast<CInfoOwnInputs&>(inputsRet) = keyRet.inputs;
    if (!ReadKeptNodeStatus(inputsRet.status))
        return false;
    // The stamp's own figures, so that the answer says what the stamp stands for.
    inputsRet.status.nTimeOffset = keyRet.stamp.nTimeOffset;
    inputsRet.status.nConnections = keyRet.stamp.nConnections;
    CInfoKey keyAfter;
    return ReadKeptInfoKey(params, keyAfter) && keyAfter == keyRet;
}

bool ReadKeptInfo(const JsonArray& params, CJsonValue& resultRet)
{
    CInfoKey key;
    CInfoInputs in;
    if (!ReadKeptInfoInputs(params, key, in))
        return false;
    resultRet = InfoObject(in);
    return true;
}

// The text too is kept, by each thread, while everything it was written from stays the same.
bool ReadKeptInfoText(const JsonArray& params, std::string& strResultRet)
{
    struct CKeptText
    {
        bool fKept = false;
        CInfoKey key;
        std::string strText;
    };
    thread_local CKeptText kept;
    CInfoKey key;
    if (!ReadKeptInfoKey(params, key))
        return false;
    if (!kept.fKept || !(kept.key == key)) {
        kept.fKept = false;
        CInfoInputs in;
        if (!ReadKeptInfoInputs(params, key, in))
            return false;
        kept.strText = WriteJson(InfoObject(in));
        kept.key = std::move(key);
        kept.fKept = true;
    }
    strResultRet = kept.strText;
    return true;
}

}  // namespace

CJsonValue RpcGetInfo(const JsonArray& params, bool fHelp)
{
    if (fHelp || !params.empty())
        throw std::runtime_error("getinfo\nReturns an object containing various state info.");

    CNodeStatus status = ReadNodeStatus();
    // Under the dispatch's cs_main and cs_wallet; one look-up between changes.
    CWallet* pwallet = g_rpcNodeServices.Get().MainWallet();
    const CWalletInfoFigures figures = pwallet ? pwallet->ReadInfoFigures() : CWalletInfoFigures();
    return InfoObject(InfoInputs(std::move(status), pwallet, figures));
}

namespace {

RpcLockedWork PrepareValidateAddress(const JsonArray& params, bool fHelp)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error(
            "validateaddress <pelmoraaddress>\nReturn information about <pelmoraaddress>.");

    const CBase58Address address(params[0].get_str());
    return [address] {
        const bool fValid = address.IsValid();
        CJsonValue ret = CJsonValue::EmptyObject();
        ret.push_back("isvalid", fValid);
        if (fValid) {
            const CTxDestination dest = address.GetDestination();
            ret.push_back("address", CBase58Address(dest).ToString());
            AppendOwnership(ret, dest);
        }
        return ret;
    };
}

}  // namespace

CJsonValue RpcValidateAddress(const JsonArray& params, bool fHelp)
{
    return PrepareValidateAddress(params, fHelp)();
}

CJsonValue RpcValidatePubKey(const JsonArray& params, bool fHelp)
{
    if (fHelp || params.empty() || params.size() > 2)
        throw std::runtime_error(
            "validatepubkey <pelmorapubkey>\nReturn information about <pelmorapubkey>.");

    const std::vector<unsigned char> vchKey = DecodeHex(params[0].get_str());
    // Valid by header byte and length only: 2 or 3 with 33 bytes, 4, 6 or 7 with 65.
    const CPubKey pubKey(vchKey);
    const bool fValid = pubKey.IsValid();
    CJsonValue ret = CJsonValue::EmptyObject();
    ret.push_back("isvalid", fValid);
    if (fValid) {
        const CTxDestination dest = pubKey.GetKeyId();
        ret.push_back("address", CBase58Address(dest).ToString());
        ret.push_back("iscompressed", pubKey.IsCompressed());
        AppendOwnership(ret, dest);
    }
    return ret;
}

namespace {

// Nothing of it needs the chain: all is read and checked before the locks.
RpcLockedWork PrepareVerifyMessage(const JsonArray& params, bool fHelp)
{
    if (fHelp || params.size() != 3)
        throw std::runtime_error(
            "verifymessage <pelmoraaddress> <signature> <message>\nVerify a signed message");

    const std::string& strAddress = params[0].get_str();
    const std::string& strSign = params[1].get_str();
    const std::string& strMessage = params[2].get_str();

    const CBase58Address address(strAddress);
    if (!address.IsValid())
        throw MakeRpcErrorObject(RpcErrorCode::WrongTypeOrValue, "Invalid address");
    CKeyID keyID;
    if (!address.ExtractKeyID(keyID))
        throw MakeRpcErrorObject(RpcErrorCode::WrongTypeOrValue, "Address does not refer to key");

    bool fInvalid = false;
    const std::vector<unsigned char> vchSig = DecodeBase64(strSign.c_str(), &fInvalid);
    if (fInvalid)
        throw MakeRpcErrorObject(RpcErrorCode::ItemInvalidOrAbsent, "Malformed base64 encoding");

    const uint256 hash = SignedMessageHash(strMessage);

    CPubKey pubKey;
    const bool fVerified = vchSig.size() == 65 && pubKey.RecoverFromSignature(hash, vchSig) &&
                           pubKey.GetKeyId() == keyID;
    return [fVerified] { return CJsonValue(fVerified); };
}

}  // namespace

CJsonValue RpcVerifyMessage(const JsonArray& params, bool fHelp)
{
    return PrepareVerifyMessage(params, fHelp)();
}

namespace {

const CRpcCommandEntry vNodeInfoCommands[] = {
    // name, actor, safe mode, without locks, needs wallet
    {"getinfo", &RpcGetInfo, true, false, false, nullptr, &ReadKeptInfo, &ReadKeptInfoText},
    {"validateaddress", &RpcValidateAddress, true, false, false, &PrepareValidateAddress},
    {"validatepubkey", &RpcValidatePubKey, true, false, false},
    {"verifymessage", &RpcVerifyMessage, false, false, false, &PrepareVerifyMessage},
};

}  // namespace

void RegisterNodeInfoRpcCommands()
{
    rpcCommandTable.Register(vNodeInfoCommands,
                             sizeof(vNodeInfoCommands) / sizeof(vNodeInfoCommands[0]));
}
