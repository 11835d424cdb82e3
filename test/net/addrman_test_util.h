// An address manager for tests: a fixed key, a fixed clock and a random source that follows a
// script of draws (then a seeded generator), so that every choice can be predicted.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <string>
#include <vector>

#include "net/addrman.h"
#include "util/strencodings.h"

namespace nettest {

class TestAddressManager : public CAddressManager
{
public:
    explicit TestAddressManager(const std::vector<unsigned char>& vchKey = DefaultKey(),
                                int64_t nNowIn = 1700000000)
        : CAddressManager(vchKey), nNow(nNowIn)
    {
    }

    static std::vector<unsigned char> DefaultKey()
    {
        return std::vector<unsigned char>(BUCKET_KEY_SIZE, 0x5a);
    }

    // The next draws, in order; each must lie below the range it is drawn from.
    void Script(const std::vector<int>& vDraws)
    {
        dequeDraws.insert(dequeDraws.end(), vDraws.begin(), vDraws.end());
    }
    [[nodiscard]] size_t DrawsLeft() const { return dequeDraws.size(); }
    // Ranges asked for since the last call.
    std::vector<int> TakeAskedRanges()
    {
        std::vector<int> v;
        v.swap(vAsked);
        return v;
    }

    int64_t nNow;

    // A fresh peer address seen at nTime (seconds).
    static CPeerAddress Peer(const std::string& strService, int64_t nTime)
    {
        CPeerAddress addr{CService(strService)};
        EXPECT_TRUE(addr.IsValid()) << strService;
        addr.nTime = static_cast<uint32_t>(nTime);
        return addr;
    }

    void ExpectConsistent(const char* pszWhere = "")
    {
        std::string strProblem;
        EXPECT_TRUE(CheckConsistency(strProblem)) << pszWhere << ": " << strProblem;
    }

protected:
    int RandomBelow(int nMax) override
    {
        vAsked.push_back(nMax);
        if (!dequeDraws.empty()) {
            const int n = dequeDraws.front();
            dequeDraws.pop_front();
            EXPECT_GE(n, 0);
            EXPECT_LT(n, nMax) << "a scripted draw outside its range";
            return n < nMax ? n : 0;
        }
        return static_cast<int>(rng() % static_cast<uint32_t>(nMax));
    }
    int64_t CurrentTime() const override { return nNow; }

private:
    std::deque<int> dequeDraws;
    std::vector<int> vAsked;
    std::mt19937 rng{12345};
};

}  // namespace nettest
