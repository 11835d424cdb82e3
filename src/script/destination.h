// The name of the destination variant, for headers that only pass one by reference; the
// alternatives and the variant itself are complete in script/standard.h.
#pragma once

#include <boost/variant/variant_fwd.hpp>

class CNoDestination;
class CKeyID;
class CScriptID;
class CStealthAddress;

// By index: no destination, a key id, a script id, a stealth address.
typedef boost::variant<CNoDestination, CKeyID, CScriptID, CStealthAddress> CTxDestination;
