/*
 * Checks how options are parsed from a command line, merged with a config file and read back as
 * strings, integers and booleans. A test feeds arguments through Parse, or through StartUp when
 * the config file matters too, then queries the result. Two stores are compared throughout: one
 * holds a single winning value per name, the other lists the values given for a name in order.
 * Config tests put their file in place, or make sure there is none, before loading, because a
 * missing file is created with a language line.
 */
#include "support/scratch_home.h"

#include <boost/program_options/errors.hpp>

#include <climits>
#include <map>

namespace {

// One command line and what must hold after parsing it. Names left out of a row are not checked,
// and an empty list in mapMulti means that the name must have no values there.
struct ParseCase
{
    const char* pszWhat;
    std::vector<std::string> vArgs;
    std::map<std::string, std::string> mapExpected;  // present in the single-value map
    std::vector<std::string> vAbsent;
    std::map<std::string, std::vector<std::string>> mapMulti;  // every value, in order
};

// Derived names reach only the single-value map: "--rescan" also sets "-rescan" there, while the
// multi map has nothing under "-rescan". Derivations chain, so "--nolisten" gives "-nolisten",
// which in turn gives "-listen" the value "0". A negated value is inverted: "-nolisten=0" makes
// "-listen" "1".
const ParseCase PARSE_CASES[] = {
    {"name lower-cased, value keeps its case",
     {"-DataDir=C:\\X"},
     {{"-datadir", "C:\\X"}},
     {"-DataDir"},
     {{"-datadir", {"C:\\X"}}}},
    {"a plain argument ends the options",
     {"-a", "-b", "x", "-c"},
     {{"-a", ""}, {"-b", ""}},
     {"-c", "x"},
     {}},
    {"a payment URI ends the options", {"pelmora:abc", "-a"}, {}, {"-a"}, {}},
    {"double dash also sets the single-dash name",
     {"--rescan"},
     {{"--rescan", ""}, {"-rescan", ""}},
     {},
     {{"--rescan", {""}}, {"-rescan", {}}}},
    {"double dash does not override the single-dash name",
     {"-gen=1", "--gen=0"},
     {{"-gen", "1"}, {"--gen", "0"}},
     {},
     {}},
    {"negation alone", {"-nolisten"}, {{"-listen", "0"}, {"-nolisten", ""}}, {}, {{"-listen", {}}}},
    {"negation with 0", {"-nolisten=0"}, {{"-listen", "1"}}, {}, {}},
    {"negation with 1", {"-nolisten=1"}, {{"-listen", "0"}}, {}, {}},
    {"negation never overrides a present option",
     {"-listen=1", "-nolisten"},
     {{"-listen", "1"}},
     {},
     {}},
    {"negation of a double-dash name",
     {"--nolisten"},
     {{"-nolisten", ""}, {"-listen", "0"}},
     {},
     {}},
    {"any -no prefix negates", {"-nothing"}, {{"-thing", "0"}}, {}, {}},
    {"trailing equals sign gives the empty value", {"-server="}, {{"-server", ""}}, {}, {}},
    {"value split at the first equals sign",
     {"-rpcpassword=a=b"},
     {{"-rpcpassword", "a=b"}},
     {},
     {}},
    {"a later occurrence replaces, every one is kept",
     {"-connect=a", "-connect=b"},
     {{"-connect", "b"}},
     {},
     {{"-connect", {"a", "b"}}}},
    {"a slash-prefixed argument is read as an option",
     {"/datadir=X", "/home/u/x"},
     {{"-datadir", "X"}, {"-home/u/x", ""}},
     {},
     {}},
    {"an empty argument ends the options", {"", "-a"}, {}, {"-a"}, {}},
};

}  // namespace

// Adds nothing to its base; the separate type gives these tests their own suite name.
class OptionsTest : public ScratchHomeTest
{
};

// The rows share one fixture, so each relies on Parse dropping the options of the row before. The
// payment URI row, for example, expects no "-a" right after a row that set it.
TEST_F(OptionsTest, CommandLineCases)
{
    for (const ParseCase& c : PARSE_CASES) {
        SCOPED_TRACE(c.pszWhat);
        Parse(c.vArgs);
        for (const auto& [name, value] : c.mapExpected) {
            EXPECT_TRUE(HasOption(name)) << name;
            // The "<absent>" default tells a missing option from one that is present with an empty
            // value.
            EXPECT_EQ(GetOptionString(name, "<absent>"), value) << name;
        }
        for (const std::string& name : c.vAbsent)
            EXPECT_FALSE(HasOption(name)) << name;
        for (const auto& [name, values] : c.mapMulti)
            EXPECT_EQ(GetOptionValues(name), values) << name;
    }
}

TEST_F(OptionsTest, ParseClearsEarlierOptions)
{
    Parse({"-a=1"});
    Parse({"-b=2"});
    EXPECT_FALSE(HasOption("-a"));
    EXPECT_TRUE(GetOptionValues("-a").empty());
}

// The boolean reading follows the integer one, nonzero being true, except that an empty value
// reads as 0 yet counts as true. Numbers stop at the first character that does not fit, so "12abc"
// is 12, and values out of range clamp to the int64_t limits.
TEST_F(OptionsTest, ValueReadings)
{
    struct
    {
        const char* pszValue;
        int64_t nInt;
        bool fBool;
    } const cases[] = {
        {"", 0, true},  // a bare name is true
        {"1", 1, true},
        {"5", 5, true},
        {"2", 2, true},
        {"0", 0, false},
        {"true", 0, false},  // words read as 0
        {"yes", 0, false},
        {" 42", 42, true},
        {"+7", 7, true},
        {"-7", -7, true},
        {"12abc", 12, true},
        {"abc12", 0, false},
        {"99999999999999999999", INT64_MAX, true},
        {"-99999999999999999999", INT64_MIN, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszValue);
        Parse({std::string("-v=") + c.pszValue});
        // No row expects 99, so falling back to the default for a present option would show up
        // here.
        EXPECT_EQ(GetOptionInt64("-v", 99), c.nInt);
        // The default passed is the opposite of the expected result, so returning it would fail.
        EXPECT_EQ(GetOptionBool("-v", !c.fBool), c.fBool);
    }
    // Clears "-v", so the reads below must return their defaults.
    Parse({});
    EXPECT_EQ(GetOptionString("-v", "dflt"), "dflt");
    EXPECT_EQ(GetOptionInt64("-v", -3), -3);
    EXPECT_TRUE(GetOptionBool("-v", true));
    EXPECT_FALSE(GetOptionBool("-v", false));
}

TEST_F(OptionsTest, DefaultsOnlyFillAbsentOptions)
{
    Parse({"-listen=0"});
    EXPECT_FALSE(SetOptionDefault("-listen", "1"));
    EXPECT_EQ(GetOptionString("-listen", ""), "0");
    EXPECT_TRUE(SetBoolOptionDefault("-upnp", false));
    EXPECT_EQ(GetOptionString("-upnp", ""), "0");
    // A value set by an earlier default counts as present, so a second default is refused.
    EXPECT_FALSE(SetBoolOptionDefault("-upnp", true));
    EXPECT_TRUE(GetOptionValues("-upnp").empty());  // defaults never reach the multi map
    // Unlike the default setters, SetOption replaces a value that is already there.
    SetOption("-gen", "1");
    SetOption("-gen", "0");
    EXPECT_EQ(GetOptionString("-gen", ""), "0");
}

TEST_F(OptionsTest, NewConfigFileGetsChineseLanguageLine)
{
    const boost::filesystem::path pathConf = DefaultDataDir() / "Pelmora.conf";
    ASSERT_FALSE(boost::filesystem::exists(home / ".local"));
    StartUp({});
    EXPECT_EQ(ReadFile(pathConf), "lang=zh_CN\n");
    EXPECT_EQ(GetOptionString("-lang", ""), "zh_CN");
    // A mere default would leave this list empty, so the entry shows that the new line was loaded
    // as a setting.
    EXPECT_EQ(GetOptionValues("-lang"), std::vector<std::string>{"zh_CN"});
}

TEST_F(OptionsTest, NewConfigFileLanguageFollowsOnlyExactEn)
{
    struct
    {
        const char* pszArg;
        const char* pszLine;
        const char* pszLang;
    } const cases[] = {
        {"-lang=en", "lang=en\n", "en"},
        {"-lang=en_US", "lang=zh_CN\n", "en_US"},
        {"-lang=de", "lang=zh_CN\n", "de"},
        {"-lang=EN", "lang=zh_CN\n", "EN"},
    };
    SetSystemLocaleName("en");  // only the command line counts in practice; the locale is a default
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszArg);
        const boost::filesystem::path pathConf = DefaultDataDir() / "Pelmora.conf";
        // Without the removal, the file from the previous round would exist and get no new
        // language line.
        boost::filesystem::remove(pathConf);
        StartUp({c.pszArg});
        EXPECT_EQ(ReadFile(pathConf), c.pszLine);
        EXPECT_EQ(GetOptionString("-lang", ""), c.pszLang);  // the command line stays
    }
    boost::filesystem::remove(DefaultDataDir() / "Pelmora.conf");
    StartUp({});
    EXPECT_EQ(ReadFile(DefaultDataDir() / "Pelmora.conf"), "lang=en\n");  // locale default
    // Undoes the "en" set above, which would otherwise keep choosing the language of new config
    // files. A failed EXPECT does not return early, so this line is still reached.
    SetSystemLocaleName("C");
}

// Precedence differs by source: a repeated name keeps its last value on the command line but its
// first in the file, because the file only fills names not yet set. The multi map takes both
// sources, command line first. Negation works in the file too, and "noupnp=" with an empty value
// still negates. A section name becomes a prefix, so "name" under "[test]" is "-test.name".
TEST_F(OptionsTest, ConfigFileMergesUnderTheCommandLine)
{
    boost::filesystem::create_directories(DefaultDataDir());
    WriteFile(DefaultDataDir() / "Pelmora.conf",
              "# comment\n"
              "\n"
              "rpcport = 1\n"
              "addnode=a\n"
              "addnode=b\n"
              "server=1\n"
              "server=0\n"
              "RPCUser=x\n"
              "nolisten=1\n"
              "noupnp=\n"
              "[test]\n"
              "name=v\n");
    StartUp({"-rpcport=2", "-addnode=c"});
    EXPECT_EQ(GetOptionString("-rpcport", ""), "2");
    EXPECT_EQ(GetOptionValues("-rpcport"), (std::vector<std::string>{"2", "1"}));
    EXPECT_EQ(GetOptionValues("-addnode"), (std::vector<std::string>{"c", "a", "b"}));
    EXPECT_EQ(GetOptionString("-server", ""), "1");  // first in the file wins
    EXPECT_EQ(GetOptionValues("-server"), (std::vector<std::string>{"1", "0"}));
    EXPECT_EQ(GetOptionString("-RPCUser", ""), "x");  // file names keep their case
    EXPECT_FALSE(HasOption("-rpcuser"));
    EXPECT_EQ(GetOptionString("-listen", ""), "0");
    EXPECT_EQ(GetOptionString("-upnp", ""), "0");
    EXPECT_EQ(GetOptionString("-test.name", ""), "v");
    EXPECT_FALSE(HasOption("-lang"));  // an existing file gets no language line
}

// Settings are stored as lines are read: "first" survives the error in the second line, and "last"
// is never reached.
TEST_F(OptionsTest, MalformedConfigLineThrowsAfterEarlierSettings)
{
    boost::filesystem::create_directories(DefaultDataDir());
    WriteFile(DefaultDataDir() / "Pelmora.conf", "first=1\nnot a setting\nlast=1\n");
    Parse({});
    EXPECT_THROW(LoadConfigFile(), boost::program_options::error);
    EXPECT_EQ(GetOptionString("-first", ""), "1");
    EXPECT_FALSE(HasOption("-last"));
}

TEST_F(OptionsTest, AbsoluteConfPathIsReadFromThatPath)
{
    const boost::filesystem::path pathElsewhere = home / "elsewhere.conf";
    WriteFile(pathElsewhere, "rpcuser=alice\n");
    StartUp({"-conf=" + pathElsewhere.string()});
    EXPECT_EQ(ResolveConfigFilePath(), pathElsewhere);
    EXPECT_EQ(GetOptionString("-rpcuser", ""), "alice");
    // The absolute path must not also leave a file of the same name in the data directory, nor
    // cause the default file to be created.
    EXPECT_FALSE(boost::filesystem::exists(DefaultDataDir() / pathElsewhere.filename()));
    EXPECT_FALSE(boost::filesystem::exists(DefaultDataDir() / "Pelmora.conf"));
}

// The "testnet" subdirectory plays no part in finding the config file, and a missing file named by
// "-conf" is created with the language line like the default one.
TEST_F(OptionsTest, RelativeConfPathLiesInTheBaseDirectoryOnTestnet)
{
    StartUp({"-testnet", "-conf=other.conf"});
    EXPECT_EQ(ResolveConfigFilePath(), DefaultDataDir() / "other.conf");
    EXPECT_EQ(ReadFile(DefaultDataDir() / "other.conf"), "lang=zh_CN\n");
    EXPECT_FALSE(boost::filesystem::exists(DefaultDataDir() / "testnet" / "other.conf"));
}

TEST_F(OptionsTest, DataDirFromConfigFileTakesEffectAfterLoading)
{
    const boost::filesystem::path pathOther = home / "other";
    boost::filesystem::create_directories(pathOther);
    boost::filesystem::create_directories(DefaultDataDir());
    WriteFile(DefaultDataDir() / "Pelmora.conf", "datadir=" + pathOther.string() + "\n");
    // Parse and LoadConfigFile are called separately so that the directory can be checked between
    // them.
    Parse({});
    EXPECT_EQ(ResolveDataDir(false), DefaultDataDir());
    LoadConfigFile();
    // The earlier call returned the default directory; that answer must not stick once the file
    // has supplied "-datadir".
    EXPECT_EQ(ResolveDataDir(false), pathOther);
    EXPECT_EQ(ResolveDataDir(true), pathOther);
}
