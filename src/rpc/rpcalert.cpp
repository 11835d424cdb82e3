#include "rpc/rpcalert.h"

#include "crypto/hash.h"
#include "key/key.h"
#include "net/net.h"
#include "protocol/alert.h"
#include "rpc/rpctable.h"
#include "util/cleanse.h"
#include "util/clientversion.h"
#include "util/secure.h"
#include "util/streams.h"
#include "util/strencodings.h"
#include "util/timedata.h"

#include <cctype>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

constexpr int64_t ALERT_LIFETIME = 365 * 24 * 60 * 60;

// Hexadecimal text (an even count of hex digits, nothing else) into bytes kept in locked memory.
template <typename Text>
bool DecodeSecretHex(const Text& strHex, CPrivKey& vchOut)
{
    if (strHex.empty() || strHex.size() % 2 != 0)
        return false;
    vchOut.clear();
    vchOut.reserve(strHex.size() / 2);
    for (size_t i = 0; i < strHex.size(); i += 2) {
        const signed char hi = HexDigitValue(strHex[i]);
        const signed char lo = HexDigitValue(strHex[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        vchOut.push_back(static_cast<unsigned char>((hi << 4) | lo));
    }
    return true;
}

// The DER private key from parameter 2: its hexadecimal text, or, when the text is not
// hexadecimal, a path to a file that holds it. The client passes the text through its standard
// input ("-stdin") or names the file, so the key never stands on a command line. Empty when
// neither works.
CPrivKey ReadAlertPrivKey(const std::string& strParam)
{
    CPrivKey vchKey;
    if (DecodeSecretHex(strParam, vchKey))
        return vchKey;
    std::ifstream file(strParam, std::ios::binary);
    if (!file)
        return CPrivKey();
    SecretString strHex((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    while (!strHex.empty() && std::isspace(static_cast<unsigned char>(strHex.back())))
        strHex.pop_back();
    if (!DecodeSecretHex(strHex, vchKey))
        return CPrivKey();
    return vchKey;
}

}  // namespace

CJsonValue RpcSendAlert(const JsonArray& params, bool fHelp)
{
    if (fHelp || params.size() < 6)
        throw std::runtime_error(
            "sendalert <message> <privatekey> <minver> <maxver> <priority> <id> [cancelupto]\n"
            "<message> is the alert text message\n"
            "<privatekey> is hex string of alert master private key\n"
            "<minver> is the minimum applicable internal client version\n"
            "<maxver> is the maximum applicable internal client version\n"
            "<priority> is integer priority number\n"
            "<id> is the alert id\n"
            "[cancelupto] cancels all alert id's up to this number\n"
            "Returns true or false.");

    CAlert alert;
    // The key object wipes and unlocks its secret when it goes, on failures too.
    CSecretKey key;

    alert.strStatusBar = params[0].get_str();
    alert.nMinVer = params[2].get_int();
    alert.nMaxVer = params[3].get_int();
    alert.nPriority = params[4].get_int();
    alert.nID = params[5].get_int();
    if (params.size() > 6)
        alert.nCancel = params[6].get_int();
    alert.nVersion = ProtocolVersion;
    alert.nRelayUntil = GetPeerAdjustedTime() + ALERT_LIFETIME;
    alert.nExpiration = GetPeerAdjustedTime() + ALERT_LIFETIME;

    CDataStream sMsg(SerTypeNetwork, ProtocolVersion);
    sMsg << *static_cast<const CAlertPayload*>(&alert);
    alert.vchPayload.assign(sMsg.begin(), sMsg.end());

    {
        const CPrivKey vchPrivKey = ReadAlertPrivKey(params[1].get_str());
        (void)key.SetPrivKey(vchPrivKey, false);
    }
    if (!key.IsValid() ||
        !key.Sign(DoubleSha256Bytes(alert.vchPayload.data(), alert.vchPayload.size()),
                  alert.vchSignature))
        throw std::runtime_error("Unable to sign alert, check private key?\n");
    if (!alert.HandleAlert(true))
        throw std::runtime_error("Failed to process alert.\n");

    {
        LOCK(cs_vNodes);
        for (CNode* pnode : vNodes)
            alert.RelayToPeer(pnode);
    }

    CJsonValue result = CJsonValue::EmptyObject();
    result.push_back("strStatusBar", alert.strStatusBar);
    result.push_back("nVersion", alert.nVersion);
    result.push_back("nMinVer", alert.nMinVer);
    result.push_back("nMaxVer", alert.nMaxVer);
    result.push_back("nPriority", alert.nPriority);
    result.push_back("nID", alert.nID);
    if (alert.nCancel > 0)
        result.push_back("nCancel", alert.nCancel);
    return result;
}

namespace {

const CRpcCommandEntry vAlertCommands[] = {
    // name, actor, safe mode, without locks, needs wallet
    {"sendalert", &RpcSendAlert, false, false, false},
};

}  // namespace

void RegisterAlertRpcCommands()
{
    rpcCommandTable.Register(vAlertCommands, sizeof(vAlertCommands) / sizeof(vAlertCommands[0]));
}
