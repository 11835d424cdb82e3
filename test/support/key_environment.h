// The key library's contexts for a whole test program, as they live for the node's whole run:
// a test folder whose tests sign and verify registers this environment once, in its
// key_environment.cpp.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "key/ecc.h"

namespace testtools {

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

}  // namespace testtools
