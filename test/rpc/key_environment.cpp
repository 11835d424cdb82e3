// The key library's contexts live for the whole test program, as they do for the node's run:
// the chain commands sign and verify blocks and transactions.
#include "support/key_environment.h"

namespace {

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new testtools::KeyContextEnvironment);

}  // namespace
