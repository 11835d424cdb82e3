/*
 * Turns labels and times into single words for the lines of a wallet dump and reads them back, and
 * tells whether a path would hit the wallet's own files. A label comes back from unescaping
 * exactly as it went into escaping. Times are written in one form but read in five, each tried in
 * turn by a small pattern reader that counts days in UTC. The path test depends on more than its
 * arguments: it looks at the database environment's folder and the file system.
 */
#include "rpc/rpcdumpfile.h"

#include "util/datadir.h"
#include "util/time.h"
#include "wallet/db.h"

#include <cctype>

#include <boost/filesystem.hpp>

std::string EscapeDumpLabel(const std::string& str)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(str.size());
    for (const char ch : str) {
        const unsigned char c = static_cast<unsigned char>(ch);
        // '%' is escaped too, so a label that already holds "%41" comes back unchanged. The
        // unsigned copy matters where char is signed: byte 0xc3 would be negative there and index
        // digits out of bounds.
        if (c <= 0x20 || c == '%' || c >= 0x80) {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

namespace {

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Days from 1970-01-01 to the date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d)
{
    // January and February count as the end of the year before, which puts the leap day last in
    // the year.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years have 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For
    // 2000-03-01, era is 5 and doe is 0, which gives 730485 - 719468 = 11017.
    return era * 146097 + doe - 719468;
}

bool IsLeapYear(int64_t y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// Reads the whole text by the pattern: %Y four digits, %m %d %H %M %S one or two, other
// characters themselves.
bool ReadByPattern(const std::string& str, const char* pszPattern, int64_t& nTime)
{
    // Fields a pattern lacks keep these values, so a date alone means midnight.
    int64_t fields[6] = {0, 1, 1, 0, 0, 0};  // year, month, day, hour, minute, second
    size_t pos = 0;
    for (const char* p = pszPattern; *p; p++) {
        if (*p != '%') {
            if (pos >= str.size() || str[pos] != *p)
                return false;
            pos++;
            continue;
        }
        p++;
        const char* const pszFields = "YmdHMS";
        const char* pField = std::char_traits<char>::find(pszFields, 6, *p);
        if (!pField)
            return false;
        const size_t nMaxDigits = *p == 'Y' ? 4 : 2;
        const size_t nMinDigits = *p == 'Y' ? 4 : 1;
        size_t nDigits = 0;
        int64_t nValue = 0;
        while (pos < str.size() && nDigits < nMaxDigits &&
               std::isdigit(static_cast<unsigned char>(str[pos]))) {
            nValue = nValue * 10 + (str[pos] - '0');
            pos++;
            nDigits++;
        }
        if (nDigits < nMinDigits)
            return false;
        fields[pField - pszFields] = nValue;
    }
    // Left-over text is a failure, so the date-only pattern cannot accept the start of a longer
    // text.
    if (pos != str.size())
        return false;
    static const int monthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int64_t y = fields[0], m = fields[1], d = fields[2];
    if (y < 1400 || m < 1 || m > 12 || d < 1)
        return false;
    if (d > monthDays[m - 1] + (m == 2 && IsLeapYear(y) ? 1 : 0))
        return false;
    if (fields[3] > 23 || fields[4] > 59 || fields[5] > 59)
        return false;
    nTime = DaysFromCivil(y, m, d) * 86400 + fields[3] * 3600 + fields[4] * 60 + fields[5];
    return true;
}

}  // namespace

std::string UnescapeDumpLabel(const std::string& str)
{
    std::string out;
    out.reserve(str.size());
    for (size_t i = 0; i < str.size(); i++) {
        if (str[i] == '%' && i + 2 < str.size()) {
            const int hi = HexDigitValue(str[i + 1]);
            const int lo = HexDigitValue(str[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>((hi << 4) | lo);
                i += 2;
                continue;
            }
        }
        out += str[i];
    }
    return out;
}

std::string FormatDumpTime(int64_t nTime)
{
    return FormatTimestamp("%Y-%m-%dT%H:%M:%SZ", nTime);
}

bool ParseDumpTime(const std::string& str, int64_t& nTime)
{
    static const char* const patterns[] = {"%Y-%m-%dT%H:%M:%SZ", "%Y-%m-%d %H:%M:%S",
                                           "%Y/%m/%d %H:%M:%S", "%d.%m.%Y %H:%M:%S", "%Y-%m-%d"};
    for (const char* pszPattern : patterns) {
        if (ReadByPattern(str, pszPattern, nTime))
            return true;
    }
    return false;
}

bool IsWalletEnvironmentPath(const std::string& strDest, const std::string& strWalletFile,
                             bool fFolderTakesName)
{
    namespace fs = boost::filesystem;
    boost::system::error_code ec;
    fs::path dest(strDest);
    if (fFolderTakesName && fs::is_directory(dest, ec))
        dest /= strWalletFile;
    fs::path envDir = dbEnvMain.Directory();
    if (envDir.empty())
        envDir = ResolveDataDir(true);

    // Resolves links and dots in the part of the path that exists; the file itself need not exist
    // yet.
    const fs::path resolved = fs::weakly_canonical(fs::absolute(dest), ec);
    if (ec)
        return true;  // what cannot be resolved cannot be shown to be safe
    const fs::path walletPath = envDir / strWalletFile;
    // Compares files, not names, so a hard link to the wallet file is caught too.
    if (fs::exists(resolved, ec) && fs::exists(walletPath, ec) &&
        fs::equivalent(resolved, walletPath, ec))
        return true;
    const fs::path parent = resolved.parent_path();
    const std::string strName = resolved.filename().string();
    if (fs::exists(envDir / "database", ec) && fs::equivalent(parent, envDir / "database", ec))
        return true;
    // In the environment's own folder only these names are taken, and another name there gives
    // false. The name test also covers a wallet file that does not exist yet.
    if (fs::exists(envDir, ec) && fs::exists(parent, ec) && fs::equivalent(parent, envDir, ec))
        return strName == strWalletFile || strName.rfind("__db.", 0) == 0 || strName == "db.log";
    return false;
}
