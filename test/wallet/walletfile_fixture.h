// Fixture of the wallet-file tests: a fresh data directory per test, the process's database
// environment closed again afterwards, and the outside Berkeley DB tools and Python reader.
#pragma once

#include "key/ecc.h"
#include "key/key.h"
#include "support/command.h"
#include "support/scratch_home.h"
#include "testonly/testresets.h"
#include "util/datadir.h"
#include "wallet/accountmove.h"
#include "wallet/db.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

// The independent reader of wallet files (python3-bsddb3), run by Debian's own Python.
inline std::string ReferenceReader()
{
    return "/usr/bin/python3 " + std::string(PELMORA_SOURCE_DIR) + "/test/wallet/walletfile_ref.py";
}

class WalletFileTest : public ScratchHomeTest
{
protected:
    void SetUp() override
    {
        ScratchHomeTest::SetUp();
        dataDir = home / "data";
        boost::filesystem::create_directories(dataDir);
        Parse({"-datadir=" + dataDir.string()});
        ClearDataDirCache();
        SettleDebugLogLocation();
        nLastAccountMoveNumber = 0;
        StartKeySigningContext();
        verifyHandle = std::make_unique<VerifyContextHandle>();
    }

    void TearDown() override
    {
        SetDatabaseWriteFaultForTests(nullptr);
        dbEnvMain.Close();
        verifyHandle.reset();
        StopKeySigningContext();
        ScratchHomeTest::TearDown();
    }

    // Detaches every file from the log, so the outside tools read the files alone.
    static void DetachFiles() { dbEnvMain.Flush(false); }

    boost::filesystem::path FilePath(const std::string& strFile) const { return dataDir / strFile; }

    static std::string Quote(const boost::filesystem::path& path)
    {
        return "'" + path.string() + "'";
    }

    // db5.3_verify's verdict on the file; its messages go to out.
    static bool VerifiesClean(const boost::filesystem::path& path, std::string& out)
    {
        bool ok = false;
        out = testtools::RunCommand("db5.3_verify -q " + Quote(path) + " 2>&1", ok);
        return ok;
    }

    // db5.3_dump of the "main" database: (key hex, value hex) per record, in file order.
    static std::vector<std::pair<std::string, std::string>> DumpRecords(
        const boost::filesystem::path& path)
    {
        bool ok = false;
        const std::string out =
            testtools::RunCommand("db5.3_dump -s main " + Quote(path) + " 2>&1", ok);
        EXPECT_TRUE(ok) << out;
        std::vector<std::pair<std::string, std::string>> records;
        std::istringstream in(out);
        std::string line;
        bool fData = false;
        std::string key;
        bool fHaveKey = false;
        while (std::getline(in, line)) {
            if (!fData) {
                fData = line == "HEADER=END";
                continue;
            }
            if (line == "DATA=END")
                break;
            const std::string hex = line.substr(line.find_first_not_of(' '));
            if (!fHaveKey) {
                key = hex;
                fHaveKey = true;
            } else {
                records.emplace_back(key, hex);
                fHaveKey = false;
            }
        }
        return records;
    }

    static mode_t FileMode(const boost::filesystem::path& path)
    {
        struct stat st
        {
        };
        if (::stat(path.c_str(), &st) != 0)
            return 0;
        return st.st_mode & 0777;
    }

    // Everything the log received so far.
    std::string LogText() const
    {
        WriteToDebugLog("");
        return ReadFile(dataDir / "debug.log");
    }

    // Every file below the folder (database files, the log, the environment's other files)
    // whose raw bytes hold one of the byte strings, with the number of places and the first.
    static std::vector<std::string> WhereBytesLie(const boost::filesystem::path& folder,
                                                  const std::vector<std::string>& needles)
    {
        std::vector<std::string> found;
        for (boost::filesystem::recursive_directory_iterator it(folder), end; it != end; ++it) {
            if (!boost::filesystem::is_regular_file(it->path()))
                continue;
            const std::string bytes = ReadFile(it->path());
            size_t nPlaces = 0;
            size_t nFirst = std::string::npos;
            for (const std::string& needle : needles) {
                for (size_t pos = bytes.find(needle); pos != std::string::npos;
                     pos = bytes.find(needle, pos + 1)) {
                    ++nPlaces;
                    nFirst = std::min(nFirst, pos);
                }
            }
            if (nPlaces > 0) {
                found.push_back(it->path().string() + ": " + std::to_string(nPlaces) +
                                " places, the first at " + std::to_string(nFirst));
            }
        }
        return found;
    }

    // A fresh key pair.
    static CSecretKey NewKey(bool fCompressed = true)
    {
        CSecretKey key;
        key.GenerateNew(fCompressed);
        return key;
    }

    boost::filesystem::path dataDir;

private:
    std::unique_ptr<VerifyContextHandle> verifyHandle;
};

// Hex of a string's serialized form: compact-size length, then the bytes.
inline std::string SerializedStringHex(const std::string& str)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    auto put = [&](unsigned char c) {
        out += digits[c >> 4];
        out += digits[c & 15];
    };
    put(static_cast<unsigned char>(str.size()));
    for (unsigned char c : str)
        put(c);
    return out;
}
