// The key library's contexts for the whole test program: the mixing tests sign and verify.
#include "support/key_environment.h"

namespace {

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new testtools::KeyContextEnvironment);

}  // namespace
