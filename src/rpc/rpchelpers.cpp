/*
 * Turns JSON parameters into amounts, bytes, hashes and outpoints for the RPC handlers, and throws
 * an RPC error object with a readable message when the input does not fit. The field forms look a
 * member up by key and pass it to the matching param form, with the key as the name in the
 * message, and bytes and hashes share one hex check. The two address functions at the end answer
 * missing or non-string input with a default or false and leave the error to their caller.
 */
#include "rpc/rpchelpers.h"

#include "chain/chainparams.h"
#include "key/stealth.h"
#include "rpc/rpcprotocol.h"
#include "util/format.h"
#include "util/strencodings.h"

#include <cmath>

CJsonValue AmountToRpcValue(CAmount nAmount)
{
    return CJsonValue(static_cast<double>(nAmount) / static_cast<double>(COIN));
}

CAmount ParseRpcAmount(const CJsonValue& value)
{
    const double dAmount = value.get_real();
    // Written as a negation so that NaN, which compares false with every number, is refused along
    // with zero and negative amounts.
    if (!(dAmount > 0.0))
        throw MakeRpcErrorObject(RpcErrorCode::WrongTypeOrValue, "Invalid amount");
    // Adding a half and then truncating rounds to the nearest unit: 2.6 units become 3.1 and then
    // 3, 2.4 become 2.9 and then 2. Without it a product just under a whole number would lose a
    // unit.
    const double dUnits = dAmount * static_cast<double>(COIN) + 0.5;
    // Compared as doubles first: a product beyond the 64-bit range has no integer to truncate to.
    if (!(dUnits < static_cast<double>(MAX_MONEY) + 1.0))
        throw MakeRpcErrorObject(RpcErrorCode::WrongTypeOrValue, "Invalid amount");
    const CAmount nAmount = static_cast<CAmount>(dUnits);
    if (!MoneyRange(nAmount))
        throw MakeRpcErrorObject(RpcErrorCode::WrongTypeOrValue, "Invalid amount");
    return nAmount;
}

namespace {

const std::string& CheckedHexText(const CJsonValue& value, const std::string& strName)
{
    // Static because the function returns a reference: the empty text used for a value that is not
    // a string must outlive the call. Otherwise the result points into value, which the caller
    // must keep.
    static const std::string strEmpty;
    const std::string& str = value.type() == str_type ? value.get_str() : strEmpty;
    if (!IsHexString(str))
        throw MakeRpcErrorObject(RpcErrorCode::ParameterInvalid,
                                 strName + " must be hexadecimal string (not '" + str + "')");
    return str;
}

}  // namespace

std::vector<unsigned char> ParseRpcHexParam(const CJsonValue& value, const std::string& strName)
{
    return DecodeHex(CheckedHexText(value, strName));
}

std::vector<unsigned char> ParseRpcHexField(const CJsonValue& obj, const std::string& strKey)
{
    return ParseRpcHexParam(FindJsonMember(obj, strKey), strKey);
}

uint256 ParseRpcHashParam(const CJsonValue& value, const std::string& strName)
{
    uint256 hash;
    hash.SetHexString(CheckedHexText(value, strName));
    return hash;
}

uint256 ParseRpcHashField(const CJsonValue& obj, const std::string& strKey)
{
    return ParseRpcHashParam(FindJsonMember(obj, strKey), strKey);
}

// Checks only the positions both lists have: missing trailing parameters and surplus ones pass.
// Types must be equal, with no conversion between them.
void CheckRpcParamTypes(const JsonArray& params, const std::list<JsonType>& typesExpected,
                        bool fAllowNull)
{
    size_t i = 0;
    for (JsonType type : typesExpected) {
        if (i >= params.size())
            break;
        const CJsonValue& value = params[i];
        if (value.type() != type && !(fAllowNull && value.is_null()))
            throw MakeRpcErrorObject(RpcErrorCode::WrongTypeOrValue,
                                     FormatString("Expected type %s, got %s", JsonTypeName(type),
                                                  JsonTypeName(value.type())));
        i++;
    }
}

void CheckRpcObjectTypes(const CJsonValue& obj,
                         const std::map<std::string, JsonType>& typesExpected, bool fAllowNull)
{
    for (const auto& expected : typesExpected) {
        const CJsonValue& value = FindJsonMember(obj, expected.first);
        // An absent member reads as null here, so both cases give the same message. With
        // fAllowNull set, null passes whatever type is expected.
        if (!fAllowNull && value.is_null())
            throw MakeRpcErrorObject(RpcErrorCode::WrongTypeOrValue,
                                     FormatString("Missing %s", expected.first));
        if (value.type() != expected.second && !(fAllowNull && value.is_null()))
            throw MakeRpcErrorObject(
                RpcErrorCode::WrongTypeOrValue,
                FormatString("Expected type %s for %s, got %s", JsonTypeName(expected.second),
                             expected.first, JsonTypeName(value.type())));
    }
}

std::string FormatCliHelpExample(const std::string& strMethod, const std::string& strArgs)
{
    return "> Ruriveze " + strMethod + " " + strArgs + "\n";
}

// strArgs goes between the brackets as it is, so callers must pass JSON text with its strings
// already quoted. The port is that of the current chain parameters.
std::string FormatJsonRpcHelpExample(const std::string& strMethod, const std::string& strArgs)
{
    return "> curl --user myusername --data-binary '{\"jsonrpc\": \"1.0\", \"id\":\"curltest\", "
           "\"method\": \"" +
           strMethod + "\", \"params\": [" + strArgs +
           "] }' -H 'content-type: text/plain;' http://127.0.0.1:" +
           std::to_string(GetCurrentParams().RpcPort()) + "/\n";
}

COutPoint ParseRpcInputObject(const CJsonValue& input)
{
    (void)input.get_obj();
    const CJsonValue& txid = FindJsonMember(input, "txid");
    if (txid.type() != str_type)
        throw MakeRpcErrorObject(RpcErrorCode::ParameterInvalid,
                                 "Invalid parameter, missing txid key");
    if (!IsHexString(txid.get_str()))
        throw MakeRpcErrorObject(RpcErrorCode::ParameterInvalid,
                                 "Invalid parameter, expected hex txid");
    const CJsonValue& vout = FindJsonMember(input, "vout");
    if (vout.type() != int_type)
        throw MakeRpcErrorObject(RpcErrorCode::ParameterInvalid,
                                 "Invalid parameter, missing vout key");
    const int32_t nOutput = static_cast<int32_t>(vout.get_int64());
    // Zero passes, since it is the index of a transaction's first output.
    if (nOutput < 0)
        throw MakeRpcErrorObject(RpcErrorCode::ParameterInvalid,
                                 "Invalid parameter, vout must be positive");
    return COutPoint(uint256(txid.get_str()), static_cast<uint32_t>(nOutput));
}

// Checks the count and type itself, so it can be called before the handler has looked at its
// parameters.
CBase58Address PreparseRpcAddress(const JsonArray& params, size_t nIndex)
{
    if (params.size() <= nIndex || params[nIndex].type() != str_type)
        return CBase58Address();
    return CBase58Address(params[nIndex].get_str());
}

// The length test comes first, so shorter text never reaches IsStealthAddressString.
bool IsRpcStealthAddressParam(const JsonArray& params, size_t nIndex)
{
    if (params.size() <= nIndex || params[nIndex].type() != str_type)
        return false;
    const std::string& str = params[nIndex].get_str();
    // An ordinary address is never this long.
    return str.size() > CStealthAddress::ENCODED_SIZE && IsStealthAddressString(str);
}
