// The key library's contexts live for the whole test program: alerts and blocks are verified
// throughout.
#include "support/key_environment.h"

namespace {

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new testtools::KeyContextEnvironment);

}  // namespace
