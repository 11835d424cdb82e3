// "mncache.dat": the masternode list kept across restarts, framed by a magic text, the network's
// message start and a double SHA-256 checksum, so a foreign, other-network or damaged file is
// recognised and left alone. Read once at start-up and written once at shutdown, on the start-up
// or shutdown thread while no network thread runs; the list is encoded and decoded under its cs.
#pragma once

#include <boost/filesystem/path.hpp>

#include <string>

#include "masternode/masternodeman.h"

enum CacheReadResult
{
    ReadOk = 0,
    ReadFileError = 1,
    ReadHashError = 2,
    ReadChecksumMismatch = 3,
    ReadBadMagicMessage = 4,
    ReadBadNetworkMagic = 5,
    ReadBadFormat = 6,
};

class CMasternodeCacheDB
{
public:
    // "mncache.dat" in the network's data directory.
    CMasternodeCacheDB();
    explicit CMasternodeCacheDB(const boost::filesystem::path& pathIn);

    // Replaces the file crash-safely ("mncache.dat.new", flushed, renamed over): a failed write
    // leaves the old file whole. False (logged) on failure.
    bool Write(const CMasternodeMan& man);
    // Fills man from the file, then prunes it; the result says what went wrong (logged). Any
    // result but ReadOk leaves man as it found it, except ReadBadFormat, which clears it.
    [[nodiscard]] CacheReadResult Read(CMasternodeMan& man);

    [[nodiscard]] const boost::filesystem::path& GetPath() const { return pathMN; }

private:
    boost::filesystem::path pathMN;
    std::string strMagicMessage;
};

// Start-up: reads the file into masternodeMan and logs by the result; the node goes on whatever
// it is. Remembers that this process read the cache.
void LoadMasternodeCache();
// True once LoadMasternodeCache ran in this process.
[[nodiscard]] bool MasternodeCacheWasLoaded();
// Shutdown: writes masternodeMan unless the file on disk is damaged, foreign or of another
// network. The caller makes sure this process owns the data directory and loaded the cache.
void SaveMasternodeCache();
