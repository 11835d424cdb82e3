// Helpers shared by the network tests: the lines of a vector file in test/data.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "util/strencodings.h"

namespace nettest {

// The blank-separated fields of each line of a vector file, skipping comments and empty lines.
inline std::vector<std::vector<std::string>> ReadVectorFile(const std::string& name)
{
    std::ifstream in(std::string(PELMORA_TEST_DATA_DIR) + "/" + name);
    EXPECT_TRUE(in.good()) << name;
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::vector<std::string> row;
        std::string field;
        while (fields >> field)
            row.push_back(field);
        rows.push_back(row);
    }
    EXPECT_FALSE(rows.empty()) << name;
    return rows;
}

}  // namespace nettest
