/*
 * Defines the shared import flag, which starts out false.
 */
#include "chain/importing.h"

std::atomic<bool> fImporting{false};
