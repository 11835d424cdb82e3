// "masternode.conf": the masternodes the wallet's owner runs from this node, one line each
// (alias, address and port, masternode private key, collateral transaction and output index),
// read once at start-up into masternodeConfFile; the GUI may append entries afterwards. The
// list's own leaf lock guards it; readers get copies. The key texts live in locked memory.
#pragma once

#include <boost/filesystem/path.hpp>

#include <string>
#include <utility>
#include <vector>

#include "util/secure.h"
#include "util/sync.h"

class CMasternodeConfLine
{
public:
    CMasternodeConfLine(std::string aliasIn, std::string ipIn, SecretString privKeyIn,
                        std::string txHashIn, std::string outputIndexIn)
        : alias(std::move(aliasIn)),
          ip(std::move(ipIn)),
          privKey(std::move(privKeyIn)),
          txHash(std::move(txHashIn)),
          outputIndex(std::move(outputIndexIn))
    {
    }

    std::string alias;
    std::string ip;
    SecretString privKey;
    std::string txHash;
    std::string outputIndex;
};

class CMasternodeConfFile
{
public:
    // Reads the "-mnconf" file (ResolveMasternodeConfigPath). A missing file gives true, no
    // entries and no file; a line of fewer than five words stops reading with false, keeping the
    // entries before it. Fields are not checked.
    bool Read();
    bool Read(const boost::filesystem::path& path);
    // Appends one entry; the file is not touched.
    void AddEntry(const std::string& alias, const std::string& ip, const SecretString& privKey,
                  const std::string& txHash, const std::string& outputIndex);
    // A copy of the entries in the order read or added.
    [[nodiscard]] std::vector<CMasternodeConfLine> GetEntries() const;
    void Clear();

private:
    mutable CMutex cs_entries;
    std::vector<CMasternodeConfLine> vEntries GUARDED_BY(cs_entries);
};

extern CMasternodeConfFile masternodeConfFile;
