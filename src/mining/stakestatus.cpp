/*
 * Defines the search-interval value, which reads 0 until the staking thread stores one.
 */
#include "mining/stakestatus.h"

std::atomic<int64_t> nLastStakeSearchInterval{0};
