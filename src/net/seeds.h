// The built-in seed peers of a network as peer addresses. Reads only constant parameters and the
// clock: any thread may call it.
#pragma once

#include "chain/chainparams.h"
#include "net/protocol.h"

#include <vector>

// Appends the network's built-in seed peers, dated one to two weeks back.
void LoadFixedSeeds(const CChainParams& params, std::vector<CPeerAddress>& vSeedsOut);
