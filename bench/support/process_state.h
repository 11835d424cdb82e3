// The process-wide state a benchmark changes when it points the process at a data directory of
// its own: the data directory option, the selected network, the best height, the open chain
// index and the clock. Kept from the object's making and put back when it goes, so that the
// benchmarks after it find the process as they left it. cs_main guards the height.
#pragma once

#include "chain/blockindex.h"
#include "chain/chainparams.h"
#include "chain/txdb.h"
#include "util/datadir.h"
#include "util/options.h"
#include "util/time.h"

#include <string>
#include <vector>

namespace benchsupport {

// The data directory option and the network as a benchmark found them, for a scratch chain to
// put back once its folder is gone: left pointing there, the next benchmark that asks for the
// data directory would make the folder again.
class CBenchDataDirBefore
{
public:
    CBenchDataDirBefore()
        : strDataDir(GetOptionString("-datadir", "")), network(GetCurrentParams().GetNetworkKind())
    {
    }
    void Restore() const
    {
        std::vector<std::string> vArgs{"pelmora-bench"};
        if (!strDataDir.empty())
            vArgs.push_back("-datadir=" + strDataDir);
        std::vector<const char*> argv;
        for (const std::string& str : vArgs)
            argv.push_back(str.c_str());
        ParseCommandLine(static_cast<int>(argv.size()), argv.data());
        SelectChainParams(network);
        ClearDataDirCache();
    }

private:
    const std::string strDataDir;
    const ChainNetwork network;
};

class CBenchProcessState
{
public:
    CBenchProcessState()
    {
        LOCK(cs_main);
        nHeight = nBestHeight;
    }
    ~CBenchProcessState()
    {
        {
            // The index open on this benchmark's folder closes before the folder is left: the
            // next one opens where the data directory points again.
            CTxDB txdb("r");
            txdb.Close();
        }
        dataDirBefore.Restore();
        OverrideClockTime(0);
        LOCK(cs_main);
        SetBestHeight(nHeight);
    }
    CBenchProcessState(const CBenchProcessState&) = delete;
    CBenchProcessState& operator=(const CBenchProcessState&) = delete;

private:
    const CBenchDataDirBefore dataDirBefore;
    int32_t nHeight = -1;
};

// The network selected for one benchmark's run, the one before it selected again when the run
// ends: keys and addresses a benchmark made under a network read back only under it.
class CBenchNetwork
{
public:
    explicit CBenchNetwork(ChainNetwork networkRun) : network(GetCurrentParams().GetNetworkKind())
    {
        SelectChainParams(networkRun);
    }
    ~CBenchNetwork() { SelectChainParams(network); }
    CBenchNetwork(const CBenchNetwork&) = delete;
    CBenchNetwork& operator=(const CBenchNetwork&) = delete;

private:
    const ChainNetwork network;
};

}  // namespace benchsupport
