// The process-wide block-import flag: set by the import thread for as long as it runs, read
// without a lock by block processing, message handling and the message thread's choice of a
// sync peer. Kept with the chain state so both the importer and the network code can see it.
#pragma once

#include <atomic>

extern std::atomic<bool> fImporting;
