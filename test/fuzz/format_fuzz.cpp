// FormatString with an arbitrary format string and a fixed set of arguments of every kind the
// formatter takes. Only its own "tinyformat: " errors may escape.
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "fuzz_check.h"
#include "util/format.h"

namespace {

enum Colour
{
    COLOUR_RED = 3
};

void CheckError(const std::runtime_error& e)
{
    FUZZ_CHECK(std::strncmp(e.what(), "tinyformat: ", 12) == 0);
}

}  // namespace

FUZZ_SETUP()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Widths and precisions within reach of a small input, not gigabytes of padding.
    if (size > 256)
        return 0;
    for (size_t i = 0, nDigits = 0; i < size; i++) {
        nDigits = (data[i] >= '0' && data[i] <= '9') ? nDigits + 1 : 0;
        if (nDigits > 4)
            return 0;
    }
    const std::string strFormat(reinterpret_cast<const char*>(data), size);
    const char* pszFormat = strFormat.c_str();
    const std::string str = "text";
    try {
        (void)FormatString(pszFormat);
    } catch (const std::runtime_error& e) {
        CheckError(e);
    }
    try {
        (void)FormatString(pszFormat, 42, -7, 'c', str, "cstr", 3.25, true);
    } catch (const std::runtime_error& e) {
        CheckError(e);
    }
    // Extreme integers would be extreme widths under '*': the caller's choice, not a fault.
    if (strFormat.find('*') == std::string::npos) {
        try {
            (void)FormatString(pszFormat, INT64_MIN, uint64_t(-1), (unsigned char)200, (short)-3,
                               1e300, COLOUR_RED, std::numeric_limits<float>::quiet_NaN(),
                               (unsigned)7);
        } catch (const std::runtime_error& e) {
            CheckError(e);
        }
    }
    try {
        (void)FormatString(pszFormat, 5, 3, 2, 1, 0, -1, -5, 1000);
    } catch (const std::runtime_error& e) {
        CheckError(e);
    }
    return 0;
}
