// Name resolution: host texts to addresses and services, through the platform resolver.
// Stateless; any thread may call. A lookup with DNS allowed may block for as long as the
// resolver takes; without DNS only numeric addresses and overlay names resolve.
#pragma once

#include <string>
#include <vector>

#include "net/netaddress.h"

// Numeric text or overlay name (or a host name when fAllowLookup) to at most nMaxCount addresses
// (0 = unlimited). No brackets are removed here.
[[nodiscard]] bool ResolveHostInternal(const std::string& strHost, std::vector<CNetAddr>& vAddr,
                                       unsigned int nMaxCount, bool fAllowLookup);
// As above, after removing one pair of enclosing brackets; false for an empty text.
[[nodiscard]] bool LookupHostAddresses(const std::string& strHost, std::vector<CNetAddr>& vAddr,
                                       unsigned int nMaxCount, bool fAllowLookup);
[[nodiscard]] bool LookupHostAddressesNumeric(const std::string& strHost,
                                              std::vector<CNetAddr>& vAddr, unsigned int nMaxCount);
// "host[:port]" to services that all carry the same port (portDefault when none is given).
[[nodiscard]] bool ResolveServices(const std::string& strText, std::vector<CService>& vAddr,
                                   int portDefault, bool fAllowLookup, unsigned int nMaxCount);
[[nodiscard]] bool ResolveService(const std::string& strText, CService& addr, int portDefault,
                                  bool fAllowLookup);
[[nodiscard]] bool ResolveServiceNumeric(const std::string& strText, CService& addr,
                                         int portDefault);
