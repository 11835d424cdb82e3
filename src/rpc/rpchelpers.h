// Conversions and checks that RPC handlers share: amounts to and from JSON numbers, hexadecimal
// and hash parameters, JSON type checks with fixed messages, and the example lines of help texts.
// Pure functions: any thread may call them. Failures are thrown as CRpcErrorObject.
#pragma once

#include "chain/base58check.h"
#include "primitives/transaction.h"
#include "rpc/jsonvalue.h"
#include "util/amount.h"
#include "util/uint256.h"

#include <list>
#include <map>
#include <string>
#include <vector>

// The amount in coins as a JSON real (written with eight decimals).
[[nodiscard]] CJsonValue AmountToRpcValue(CAmount nAmount);

// A JSON number of coins rounded to units, halves up. -3 "Invalid amount" when not above zero or
// outside the money range; a value that is not a number fails in the JSON accessor.
[[nodiscard]] CAmount ParseRpcAmount(const CJsonValue& value);

// The bytes of a hexadecimal string; -8 "<name> must be hexadecimal string (not '<text>')".
[[nodiscard]] std::vector<unsigned char> ParseRpcHexParam(const CJsonValue& value,
                                                          const std::string& strName);
[[nodiscard]] std::vector<unsigned char> ParseRpcHexField(const CJsonValue& obj,
                                                          const std::string& strKey);
// The same check, read as a 256-bit number written most significant digit first.
[[nodiscard]] uint256 ParseRpcHashParam(const CJsonValue& value, const std::string& strName);
[[nodiscard]] uint256 ParseRpcHashField(const CJsonValue& obj, const std::string& strKey);

// Checks the leading parameters against the types in order: -3 "Expected type %s, got %s".
// Parameters beyond the list and a shorter array pass.
void CheckRpcParamTypes(const JsonArray& params, const std::list<JsonType>& typesExpected,
                        bool fAllowNull = false);
// Checks the named members, in name order: -3 "Missing %s" or "Expected type %s for %s, got %s".
void CheckRpcObjectTypes(const CJsonValue& obj,
                         const std::map<std::string, JsonType>& typesExpected,
                         bool fAllowNull = false);

// An input object {"txid": hex, "vout": n}: -8 "Invalid parameter, missing txid key", "... expected
// hex txid", "... missing vout key" or "... vout must be positive"; not an object fails in the
// JSON accessor.
[[nodiscard]] COutPoint ParseRpcInputObject(const CJsonValue& input);

// Parameter nIndex read as an address, before the dispatch's locks. A parameter that is missing
// or not a string gives an empty (invalid) address; the command's own reading of it then reports
// the error in the command's order.
[[nodiscard]] CBase58Address PreparseRpcAddress(const JsonArray& params, size_t nIndex);
// Whether parameter nIndex is a text the stealth send takes.
[[nodiscard]] bool IsRpcStealthAddressParam(const JsonArray& params, size_t nIndex);

// "> Ruriveze <method> <args>\n".
[[nodiscard]] std::string FormatCliHelpExample(const std::string& strMethod,
                                               const std::string& strArgs);
// The curl line that sends the call to the local RPC port.
[[nodiscard]] std::string FormatJsonRpcHelpExample(const std::string& strMethod,
                                                   const std::string& strArgs);
