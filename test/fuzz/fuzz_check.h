// What the fuzz programs share: their one-time set-up, which keeps the code's own reports off the
// terminal; a check that stops the run with its place and condition, so libFuzzer (or the replay
// of the corpus) records a broken invariant as a crash; and reading a record and writing it back.
#pragma once

#include <boost/filesystem/operations.hpp>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ios>
#include <string>
#include <vector>

#include "util/logging.h"
#include "util/streams.h"

#define FUZZ_CHECK(cond)                                                                  \
    do {                                                                                  \
        if (!(cond)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                 \
        }                                                                                 \
    } while (0)

// Logging goes to the console, and the console and other reports on standard output go nowhere.
inline void QuietInitialize()
{
    fLogToConsole = true;
    if (!std::freopen("/dev/null", "w", stdout))
        std::abort();
}

// Every target's one-time set-up, run before its first input: QuietInitialize, then the
// statements given, if any (key contexts, a scratch folder). Written once per target:
//   FUZZ_SETUP()
//   FUZZ_SETUP(StartKeySigningContext())
#define FUZZ_SETUP(...)                                \
    extern "C" int LLVMFuzzerInitialize(int*, char***) \
    {                                                  \
        QuietInitialize();                             \
        __VA_ARGS__;                                   \
        return 0;                                      \
    }

// The stream holds exactly the n bytes at p (its bytes are char, the input's unsigned).
inline bool StreamHolds(const CDataStream& s, const uint8_t* p, size_t n)
{
    return s.size() == n && std::equal(s.begin(), s.end(), p, [](char a, uint8_t b) {
               return static_cast<uint8_t>(a) == b;
           });
}

// Reads value from the bytes under the stream type and version; false when the reader refuses
// them. Otherwise nConsumed is how many bytes it took and out holds what writing it back gives.
template <typename T>
bool ReadAndWriteBack(const uint8_t* data, size_t size, int nType, int nVersion, T& value,
                      std::vector<unsigned char>& out, size_t& nConsumed)
{
    CDataStream ss(data, data + size, nType, nVersion);
    try {
        ss >> value;
    } catch (const std::ios_base::failure&) {
        return false;
    }
    nConsumed = size - ss.size();
    CDataStream written(nType, nVersion);
    written << value;
    out.assign(written.begin(), written.end());
    return true;
}

// ReadAndWriteBack, true only when the value is read and writes back to exactly the bytes taken.
template <typename T>
bool RoundTrips(const uint8_t* data, size_t size, int nType, int nVersion, T& value,
                size_t& nConsumed)
{
    std::vector<unsigned char> out;
    if (!ReadAndWriteBack(data, size, nType, nVersion, value, out, nConsumed))
        return false;
    FUZZ_CHECK(out.size() == nConsumed && std::equal(out.begin(), out.end(), data));
    return true;
}

// A scratch folder for the whole run ("/tmp/pelmora-<name>-XXXXXX"), removed when the program
// ends; the one folder of each program that calls it.
inline const std::string& FuzzScratchDir(const char* pszName)
{
    static const std::string strDir = [pszName] {
        std::string strTemplate = std::string("/tmp/pelmora-") + pszName + "-XXXXXX";
        if (!mkdtemp(strTemplate.data()))
            std::abort();
        return strTemplate;
    }();
    // Registered only once strDir is built, so the removal runs before strDir is destroyed;
    // registered inside its initialiser, it read the freed text and removed whatever it held.
    static const bool fRemoveAtExit = [] {
        std::atexit([] {
            boost::system::error_code ec;
            boost::filesystem::remove_all(strDir, ec);
        });
        return true;
    }();
    (void)fRemoveAtExit;
    return strDir;
}
