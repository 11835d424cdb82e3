// The key library's contexts live for the whole test program, as they do for the node's run:
// the chain commands sign and verify blocks and transactions.
#include <gtest/gtest.h>

#include <memory>

#include "key/ecc.h"

namespace {

class KeyContextEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        StartKeySigningContext();
        verify = std::make_unique<VerifyContextHandle>();
    }
    void TearDown() override
    {
        verify.reset();
        StopKeySigningContext();
    }

private:
    std::unique_ptr<VerifyContextHandle> verify;
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new KeyContextEnvironment);

}  // namespace
