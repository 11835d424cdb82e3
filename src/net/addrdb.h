// The two network files of the data directory, "peers.dat" (the address manager) and
// "banlist.dat" (the ban map), in one container: the network's message start, the payload, and
// the double SHA-256 of both. Writes replace the file crash-safely; the writes of one file are
// serialised by the file object's own leaf lock, so two threads saving at once cannot mix their
// temporary files. No other lock is held during the file I/O.
#pragma once

#include <boost/filesystem/path.hpp>

#include "net/addrman.h"
#include "net/bans.h"

// "peers.dat" in the network's data directory (or a given path).
class CAddrman
{
public:
    CAddrman();
    explicit CAddrman(const boost::filesystem::path& pathIn) : pathAddr(pathIn) {}

    // Writes the whole manager; false (logged) on any failure, the old file then stays whole.
    bool Write(const CAddressManager& addr);
    // Replaces the manager's content with the file's. On any failure (missing, short, altered,
    // of another network, or breaking the format) the manager is left empty and false returned;
    // the log says why.
    bool Read(CAddressManager& addr);

    [[nodiscard]] const boost::filesystem::path& GetPath() const { return pathAddr; }

private:
    boost::filesystem::path pathAddr;
};

// "banlist.dat" in the network's data directory (or a given path).
class CBanListFile
{
public:
    CBanListFile();
    explicit CBanListFile(const boost::filesystem::path& pathIn) : pathBanlist(pathIn) {}

    bool Write(const BanMap& banSet);
    // Empties the map, then fills it with the file's entries; on a failure while reading the
    // entries, those read so far stay.
    bool Read(BanMap& banSet);

    [[nodiscard]] const boost::filesystem::path& GetPath() const { return pathBanlist; }

private:
    boost::filesystem::path pathBanlist;
};

// Writes the process's address manager to "peers.dat" and logs how long it took.
void SavePeerAddresses();
