// The members that describe what lies behind an address the main wallet owns or watches: the
// public key of a key address, the redeem script of a script address. Used by the address
// checking commands under the dispatch's cs_main and cs_wallet; the store's reads take its own
// lock.
#pragma once

#include "rpc/jsonvalue.h"
#include "script/destination.h"
#include "script/standard.h"

#include <boost/variant/static_visitor.hpp>

class CKeyStore;

class AddressDescriptionVisitor : public boost::static_visitor<CJsonValue>
{
public:
    // nOwnership: the destination's ownership in keystore (1 watch-only, 2 spendable).
    AddressDescriptionVisitor(const CKeyStore& keystoreIn, int nOwnershipIn)
        : keystore(keystoreIn), nOwnership(nOwnershipIn)
    {
    }

    CJsonValue operator()(const CNoDestination&) const { return CJsonValue::EmptyObject(); }
    CJsonValue operator()(const CKeyID& keyID) const;
    CJsonValue operator()(const CScriptID& scriptID) const;
    CJsonValue operator()(const CStealthAddress&) const { return CJsonValue::EmptyObject(); }

private:
    const CKeyStore& keystore;
    int nOwnership;
};
