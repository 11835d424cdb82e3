// The key library's contexts live for the whole test program, as they do for the node's run:
// the validation tests sign and verify throughout.
#include "support/key_environment.h"

namespace {

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new testtools::KeyContextEnvironment);

}  // namespace
