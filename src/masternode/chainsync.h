// Whether the chain counts as synced for the masternode, payment, spork-free mixing handlers and
// automatic mixing: the tip is less than an hour old. Once true it stays true until forgotten;
// it reads false while blocks are imported and while cs_main is busy (it only tries the lock).
// Any thread.
#pragma once

[[nodiscard]] bool IsChainSynced();

// The next call tests the tip again: the mixing pool forgets after an hour without a call.
void ForgetChainSynced();
