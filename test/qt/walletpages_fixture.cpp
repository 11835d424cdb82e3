/*
 * Runs the csv_fields.py script on a CSV file and rebuilds the records from what it prints: after
 * a first line that is skipped, each line is one record and each word on it one field in hex.
 */
#include "walletpages_fixture.h"

#include "support/command.h"
#include "support/hex.h"

#include <sstream>

namespace pagetest {

std::vector<std::vector<std::string>> ReadCsvWithPython(const QString& path)
{
    bool ok = false;
    const std::string out = testtools::RunCommand(
        "/usr/bin/python3 " PELMORA_TEST_DATA_DIR "/csv_fields.py '" + path.toStdString() + "'",
        ok);
    // A failed run marks the test as failed but does not stop it; whatever was printed is still
    // parsed.
    EXPECT_TRUE(ok) << out;
    std::vector<std::vector<std::string>> records;
    std::istringstream in(out);
    std::string line;
    bool fFirst = true;
    while (std::getline(in, line)) {
        if (fFirst) {  // the line-end report
            fFirst = false;
            continue;
        }
        std::vector<std::string> fields;
        std::istringstream words(line);
        std::string word;
        while (words >> word) {
            // "-" marks an empty field, which splitting on whitespace would otherwise lose.
            const std::vector<unsigned char> bytes =
                word == "-" ? std::vector<unsigned char>() : testsupport::FromHex(word);
            fields.emplace_back(bytes.begin(), bytes.end());
        }
        records.push_back(fields);
    }
    return records;
}

}  // namespace pagetest
