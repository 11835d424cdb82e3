// Test fixture for code that keeps process-wide state (options, data directory, log): each test
// gets an empty temporary HOME, no XDG overrides, the main network's data directory and a fresh
// log.
//
// A death test in the "threadsafe" style runs the test again in a new copy of the program, which
// dies without its tear-down: that copy makes its home inside the home of the test that started
// it (named by PELMORA_TEST_SCRATCH_HOME, which copies inherit), so one removal takes both.
#pragma once

#include "testonly/testresets.h"
#include "util/datadir.h"
#include "util/logging.h"
#include "util/options.h"
#include "util/time.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

class ScratchHomeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* pszStarter = std::getenv(SCRATCH_HOME_VARIABLE);
        const boost::filesystem::path root = pszStarter && *pszStarter
                                                 ? boost::filesystem::path(pszStarter)
                                                 : boost::filesystem::temp_directory_path();
        home = root / boost::filesystem::unique_path("pelmora-test-%%%%-%%%%-%%%%");
        boost::filesystem::create_directories(home);
        for (const char* pszName :
             {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", SCRATCH_HOME_VARIABLE}) {
            const char* pszValue = std::getenv(pszName);
            savedEnv.emplace_back(pszName,
                                  pszValue ? std::optional<std::string>(pszValue) : std::nullopt);
        }
        setenv("HOME", home.c_str(), 1);
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_CONFIG_HOME");
        setenv(SCRATCH_HOME_VARIABLE, home.c_str(), 1);
        ResetState();
    }

    void TearDown() override
    {
        ResetState();
        for (const auto& [name, value] : savedEnv) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
        boost::system::error_code ec;
        boost::filesystem::remove_all(home, ec);
    }

    static void ResetState()
    {
        Parse({});
        SetNetworkDataDirName("");
        ClearDataDirCache();
        fLogToConsole = false;
        fStampLogLines = false;
        fDebugLogging = false;
        OverrideClockTime(0);
        strGeneralWarning = "";
        ResetDebugLogForTests();
    }

    // The program's command line without the program name.
    static void Parse(const std::vector<std::string>& vArgs)
    {
        std::vector<const char*> argv{"pelmora-test"};
        for (const std::string& str : vArgs)
            argv.push_back(str.c_str());
        ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    }

    // The data subfolder that selecting the network from "-testnet" hands over.
    static void SelectNetworkDir()
    {
        SetNetworkDataDirName(GetOptionBool("-testnet", false) ? "testnet" : "");
    }

    // Start-up as the program does it: options, network, configuration file.
    static void StartUp(const std::vector<std::string>& vArgs)
    {
        Parse(vArgs);
        SelectNetworkDir();
        LoadConfigFile();
    }

    boost::filesystem::path DefaultDataDir() const { return home / ".local" / "share" / "Pelmora"; }

    static std::string ReadFile(const boost::filesystem::path& path)
    {
        std::ifstream stream(path.string(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(stream),
                           std::istreambuf_iterator<char>());
    }

    static void WriteFile(const boost::filesystem::path& path, const std::string& str)
    {
        std::ofstream stream(path.string(), std::ios::binary | std::ios::trunc);
        stream << str;
    }

    boost::filesystem::path home;

private:
    static constexpr const char* SCRATCH_HOME_VARIABLE = "PELMORA_TEST_SCRATCH_HOME";

    std::vector<std::pair<std::string, std::optional<std::string>>> savedEnv;
};
