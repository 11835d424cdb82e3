/*
 * Keeps the program's options in one process-wide store, guarded by a single leaf mutex.
 * ParseCommandLine replaces the contents wholesale, so it has to run before LoadConfigFile, which
 * adds file entries only under names not yet present. One map holds the effective value of a name,
 * the other the values given for it, in order. Getters copy values out under the lock, and changes
 * to the maps raise a counter that lets callers notice stale results.
 */
#include "util/options.h"

#include "platform/fileenv.h"
#include "util/cleanse.h"
#include "util/datadir.h"
#include "util/logging.h"
#include "util/sync.h"

#include <boost/filesystem/fstream.hpp>
#include <boost/program_options/detail/config_file.hpp>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>

namespace {

struct OptionStore
{
    CMutex cs_options;  // leaf: nothing else is locked while it is held
    // One value per name: the last one on the command line, otherwise the first one in the file.
    OptionMap mapOptions GUARDED_BY(cs_options);
    // Command-line values come first, then the file's. Derived names, defaults and SetOption never
    // reach this map.
    MultiOptionMap mapMultiOptions GUARDED_BY(cs_options);
    // The names the command line gave (a secret there is visible to other local users).
    std::set<std::string> setCommandLineNames GUARDED_BY(cs_options);
    // Used only when a configuration file has to be created, so it must be set before
    // LoadConfigFile.
    std::string strSystemLocaleName GUARDED_BY(cs_options) = "C";
    // Raised after every change of the maps.
    std::atomic<uint64_t> nChanges{1};
};

// Built on first use and never destroyed: options are read during static initialisation and by
// threads that may outlive main.
OptionStore& Store()
{
    static OptionStore* pStore = new OptionStore();
    return *pStore;
}

std::string ToLowerAscii(std::string str)
{
    for (char& c : str) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return str;
}

// The flag reading: an empty value is true, otherwise atoi-style; "true" is false.
bool ReadBool(const std::string& strValue)
{
    if (strValue.empty())
        return true;
    // "2x" reads as 2 and is true; "0" and "no" both read as 0 and are false.
    return std::strtoll(strValue.c_str(), nullptr, 10) != 0;
}

}  // namespace

// Derives "-foo" from "-nofoo". A "-foo" already in the map wins and is left alone.
void InterpretNegativeOption(const std::string& strName, OptionMap& settings)
{
    if (strName.compare(0, 3, "-no") != 0)
        return;
    const std::string strPositive = "-" + strName.substr(3);
    if (settings.count(strPositive))
        return;
    const auto it = settings.find(strName);
    // "-nofoo" has an empty value, which reads as true, so "-foo" becomes "0"; "-nofoo=0" makes it
    // "1".
    const bool fNegated = it != settings.end() && ReadBool(it->second);
    settings[strPositive] = fNegated ? "0" : "1";
}

void ParseCommandLine(int argc, const char* const argv[])
{
    OptionMap mapOptions;
    MultiOptionMap mapMultiOptions;
    std::set<std::string> setCommandLineNames;
    for (int i = 1; i < argc; i++) {
        std::string strArg = argv[i];
        std::string strValue;
        // Only the first '=' splits: "-Foo=A=b" gives the name "-foo" and the value "A=b", whose
        // case is kept.
        const size_t nEquals = strArg.find('=');
        if (nEquals != std::string::npos) {
            strValue = strArg.substr(nEquals + 1);
            strArg.erase(nEquals);
        }
        strArg = ToLowerAscii(strArg);
        // Windows-style "/name=value" is read as an option.
        if (!strArg.empty() && strArg[0] == '/')
            strArg[0] = '-';
        // The first argument that is not an option ends the parsing; those after it are ignored.
        if (strArg.empty() || strArg[0] != '-')
            break;
        mapOptions[strArg] = strValue;
        mapMultiOptions[strArg].push_back(strValue);
        setCommandLineNames.insert(strArg.compare(0, 2, "--") == 0 ? strArg.substr(1) : strArg);
    }

    // Entries added by this pass are visited when they sort after the current one.
    for (auto it = mapOptions.begin(); it != mapOptions.end(); ++it) {
        // Inserting into a std::map leaves its iterators valid, so the loop may add names as it
        // walks.
        std::string strName = it->first;
        if (strName.compare(0, 2, "--") == 0) {
            strName = strName.substr(1);
            if (!mapOptions.count(strName))
                mapOptions[strName] = it->second;
        }
        // Takes the single-dash name, so "--nofoo" yields "-nofoo" and then "-foo" = "0" in the
        // same step.
        InterpretNegativeOption(strName, mapOptions);
    }

    OptionStore& store = Store();
    LOCK(store.cs_options);
    // The maps were built without the lock; the old contents move into the locals and are freed
    // after it is released.
    store.mapOptions.swap(mapOptions);
    store.mapMultiOptions.swap(mapMultiOptions);
    store.setCommandLineNames.swap(setCommandLineNames);
    store.nChanges.fetch_add(1);
}

boost::filesystem::path ResolveConfigFilePath()
{
    boost::filesystem::path pathConfig(GetOptionString("-conf", "Pelmora.conf"));
    // An absolute path stands as given; a relative one, the default name included, is joined to
    // the data directory.
    if (!pathConfig.is_absolute())
        pathConfig = ResolveDataDir(false) / pathConfig;
    return pathConfig;
}

void SetSystemLocaleName(const std::string& strName)
{
    OptionStore& store = Store();
    LOCK(store.cs_options);
    store.strSystemLocaleName = strName;
}

namespace {

void ReadConfigFile(const boost::filesystem::path& pathConfig)
{
    boost::filesystem::ifstream streamConfig(pathConfig);
    if (!streamConfig.good()) {
        // Create the file, readable by its owner only (it may be given "rpcpassword"), with its
        // language line.
        CFileEnv& env = GetFileEnv();
        // Append mode, so a file that exists but could not be read keeps its content.
        FILE* file = env.OpenFile(pathConfig.c_str(), "ab", 0600);
        if (file != nullptr) {
            std::string strLocale;
            {
                OptionStore& store = Store();
                LOCK(store.cs_options);
                // Copied in its own scope because GetOptionString below takes the same mutex.
                strLocale = store.strSystemLocaleName;
            }
            const char* pszLine =
                GetOptionString("-lang", strLocale) == "en" ? "lang=en\n" : "lang=zh_CN\n";
            const bool fWritten = std::fputs(pszLine, file) >= 0;
            // The close comes first in the test so that it runs even after a failed write;
            // buffered text may fail only here.
            if (!env.CloseFile(file) || !fWritten)
                ReportError("cannot write %s: %s", pathConfig.string(), std::strerror(errno));
        }
    }
    streamConfig.close();
    // Drops the failure bits of the first attempt, so the check below judges the reopening alone.
    streamConfig.clear();
    streamConfig.open(pathConfig);
    if (!streamConfig.good())
        return;

    // The wildcard accepts any name; without it the parser throws on names it was not told of.
    const std::set<std::string> setAllowed{"*"};
    boost::program_options::detail::config_file_iterator it(streamConfig, setAllowed), end;
    OptionStore& store = Store();
    for (; it != end; ++it) {
        const std::string strKey = "-" + it->string_key;
        const std::string strValue = it->value.empty() ? std::string() : it->value[0];
        // Taken per entry, so the file is read and parsed with the mutex free.
        LOCK(store.cs_options);
        // After "-nofoo" on the command line, "-foo" is already "0", so "foo=1" in the file does
        // not change it.
        if (!store.mapOptions.count(strKey)) {
            store.mapOptions[strKey] = strValue;
            InterpretNegativeOption(strKey, store.mapOptions);
        }
        // Appended even when the effective value above was already taken.
        store.mapMultiOptions[strKey].push_back(strValue);
        store.nChanges.fetch_add(1);
    }
}

}  // namespace

void LoadConfigFile(bool fSettleLog)
{
    // Whatever happens, the log no longer waits: the data directory is as settled as it gets.
    struct SettleLog
    {
        bool fSettle;
        // Runs on an exception too, and otherwise after the cache is cleared, so the log opens
        // under the final directory.
        ~SettleLog()
        {
            if (fSettle)
                SettleDebugLogLocation();
        }
    } settle{fSettleLog};
    ReadConfigFile(ResolveConfigFilePath());
    // Finding the file may have cached a directory before the file's options were stored.
    ClearDataDirCache();
}

namespace {

// The option's value, copied out under the lock; nothing when it is absent.
std::optional<std::string> LookupOption(const std::string& strName)
{
    OptionStore& store = Store();
    LOCK(store.cs_options);
    const auto it = store.mapOptions.find(strName);
    if (it == store.mapOptions.end())
        return std::nullopt;
    return it->second;
}

}  // namespace

// An option present with an empty value returns the empty string, not the default.
std::string GetOptionString(const std::string& strName, const std::string& strDefault)
{
    return LookupOption(strName).value_or(strDefault);
}

// Present but without a number, as in a bare "-foo", gives 0 rather than the default.
int64_t GetOptionInt64(const std::string& strName, int64_t nDefault)
{
    const std::optional<std::string> value = LookupOption(strName);
    if (!value)
        return nDefault;
    // strtoll: leading blanks and a sign allowed, stops at the first non-digit, clamps on overflow.
    return std::strtoll(value->c_str(), nullptr, 10);
}

bool GetOptionBool(const std::string& strName, bool fDefault)
{
    const std::optional<std::string> value = LookupOption(strName);
    return value ? ReadBool(*value) : fDefault;
}

bool SetOptionDefault(const std::string& strName, const std::string& strValue)
{
    OptionStore& store = Store();
    LOCK(store.cs_options);
    if (!store.mapOptions.emplace(strName, strValue).second)
        return false;
    store.nChanges.fetch_add(1);
    return true;
}

bool SetBoolOptionDefault(const std::string& strName, bool fValue)
{
    return SetOptionDefault(strName, fValue ? "1" : "0");
}

// Tells presence, not truth: "-nofoo" makes "-foo" present with "0".
bool HasOption(const std::string& strName)
{
    OptionStore& store = Store();
    LOCK(store.cs_options);
    return store.mapOptions.count(strName) != 0;
}

std::vector<std::string> GetOptionValues(const std::string& strName)
{
    OptionStore& store = Store();
    LOCK(store.cs_options);
    const auto it = store.mapMultiOptions.find(strName);
    return it == store.mapMultiOptions.end() ? std::vector<std::string>() : it->second;
}

// Expects the single-dash, lower-case name; "--foo" was recorded as "-foo".
bool IsCommandLineOption(const std::string& strName)
{
    OptionStore& store = Store();
    LOCK(store.cs_options);
    return store.setCommandLineNames.count(strName) != 0;
}

void WipeOption(const std::string& strName)
{
    OptionStore& store = Store();
    LOCK(store.cs_options);
    const auto it = store.mapOptions.find(strName);
    if (it != store.mapOptions.end()) {
        // Overwritten before the erase, since freeing a string does not clear its bytes.
        CleanseMemory(it->second.data(), it->second.size());
        store.mapOptions.erase(it);
    }
    const auto itMulti = store.mapMultiOptions.find(strName);
    if (itMulti != store.mapMultiOptions.end()) {
        for (std::string& strValue : itMulti->second)
            CleanseMemory(strValue.data(), strValue.size());
        store.mapMultiOptions.erase(itMulti);
    }
    store.nChanges.fetch_add(1);
}

// Replaces the effective value whatever its source; the list from GetOptionValues stays as it was.
void SetOption(const std::string& strName, const std::string& strValue)
{
    OptionStore& store = Store();
    LOCK(store.cs_options);
    store.mapOptions[strName] = strValue;
    store.nChanges.fetch_add(1);
}

// Read this before the options themselves: a change in between then costs an extra refresh instead
// of going unnoticed. It starts at 1, so 0 can mean "not read yet".
uint64_t OptionChanges()
{
    return Store().nChanges.load();
}
