// What the node commands ask of the spork code, which sits above them: the table of spork names,
// the sporks accepted or broadcast so far, and the broadcast of a new one. Until that code
// installs its own answers the defaults hold: no signed spork is stored and nothing can be
// signed (no spork key). Installing happens at start-up before other threads run; an installed
// store takes its own lock inside ActiveSporks, so callers get a copy, never the live map.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One signed spork as it travels and is stored.
struct CSignedSpork
{
    int32_t nSporkID = 0;
    int64_t nValue = 0;
    int64_t nTimeSigned = 0;
    std::vector<unsigned char> vchSig;
};

class CSporkServices
{
public:
    virtual ~CSporkServices() = default;

    // The sporks accepted or broadcast, one per identifier, ascending by identifier; a copy
    // taken under the store's lock. The defaults are not listed.
    [[nodiscard]] virtual std::map<int, CSignedSpork> ActiveSporks() const;
    // Signs, relays and stores a new value for the identifier; false when signing fails (no
    // spork key is configured), and then nothing is stored or sent.
    virtual bool BroadcastSpork(int nSporkID, int64_t nValue);
};

// The identifier whose table name equals the text exactly, or -1.
[[nodiscard]] int SporkIdFromName(const std::string& strName);
// The table name of the identifier, or "Unknown".
[[nodiscard]] std::string SporkNameFromId(int nSporkID);

// The installed answers (the defaults until SetSporkServices).
CSporkServices& GetSporkServices();
// Installs the answers of the spork code; null puts the defaults back. The object must outlive
// its use.
void SetSporkServices(CSporkServices* pservices);
