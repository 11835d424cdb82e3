// Test helper: expects a call to fail with the stream failure of exactly one text.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <ios>
#include <string>

inline void ExpectStreamFailure(const std::function<void()>& fn, const std::string& strText)
{
    try {
        fn();
        ADD_FAILURE() << "no failure, expected \"" << strText << "\"";
    } catch (const std::ios_base::failure& e) {
        EXPECT_EQ(std::string(e.what()), strText);
    }
}
