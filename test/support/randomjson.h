// Random JSON values for comparing the project's reader and writers with Python's: integers,
// reals of eight decimals, texts made of the given pieces, booleans, null, and arrays and
// objects of up to three members nested at most four deep.
#pragma once

#include "rpc/jsonvalue.h"

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class RandomJson
{
public:
    // Member names come from nameFor, which may draw on the generator (repeated names) or not.
    RandomJson(uint32_t nSeed, std::vector<std::string> vPiecesIn,
               std::function<std::string(std::mt19937&)> nameForIn)
        : rng(nSeed), vPieces(std::move(vPiecesIn)), nameFor(std::move(nameForIn))
    {
    }

    CJsonValue Make(int nDepth = 0)
    {
        switch (rng() % (nDepth > 3 ? 5 : 7)) {
            case 0:
                return CJsonValue(static_cast<int64_t>(rng()) - (int64_t(1) << 31));
            case 1:
                return CJsonValue(
                    static_cast<double>(static_cast<int64_t>(rng() % 2000000000) - 1000000000) /
                    1e8);
            case 2: {
                std::string str;
                for (int i = 0, n = static_cast<int>(rng() % 6); i < n; i++)
                    str += vPieces[rng() % vPieces.size()];
                return CJsonValue(str);
            }
            case 3:
                return CJsonValue(rng() % 2 == 0);
            case 4:
                return CJsonValue();
            case 5: {
                CJsonValue arr = CJsonValue::EmptyArray();
                for (int i = 0, n = static_cast<int>(rng() % 4); i < n; i++)
                    arr.push_back(Make(nDepth + 1));
                return arr;
            }
            default: {
                CJsonValue obj = CJsonValue::EmptyObject();
                for (int i = 0, n = static_cast<int>(rng() % 4); i < n; i++) {
                    std::string strName = nameFor(rng);
                    obj.push_back(strName, Make(nDepth + 1));
                }
                return obj;
            }
        }
    }

private:
    std::mt19937 rng;
    const std::vector<std::string> vPieces;
    const std::function<std::string(std::mt19937&)> nameFor;
};

}  // namespace testsupport
