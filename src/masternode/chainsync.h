// Whether the chain counts as synced for the masternode, payment, spork-free mixing handlers and
// automatic mixing: the tip is less than an hour old. Once true it stays true; it reads false
// while blocks are imported and while cs_main is busy (it only tries the lock). Any thread.
#pragma once

[[nodiscard]] bool IsChainSynced();

// Tests only: forget that the chain was once synced.
void ResetChainSyncedForTests();
