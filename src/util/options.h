// The node's named options: from the command line, then from the configuration file
// "Pelmora.conf". Both maps are guarded by one leaf lock inside this file (no other lock is taken
// under it); every lookup copies its answer out, so any thread may call these at any time.
#pragma once

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

using OptionMap = std::map<std::string, std::string>;
using MultiOptionMap = std::map<std::string, std::vector<std::string>>;

// Clears both option maps and fills them from argv[1] onward; the first non-option argument ends
// the options.
void ParseCommandLine(int argc, const char* const argv[]);

// Reads the configuration file into the two maps (creating it with its language line when it
// cannot be read), then clears the data-directory cache. Throws the reader's exception for a
// malformed line; settings before it are kept. Unless fSettleLog is false (the caller settles it
// once it owns the data directory), the log then opens in the data directory on its next write.
void LoadConfigFile(bool fSettleLog = true);

// "-conf" (default "Pelmora.conf"); a relative path lies in the base data directory.
[[nodiscard]] boost::filesystem::path ResolveConfigFilePath();

[[nodiscard]] std::string GetOptionString(const std::string& strName,
                                          const std::string& strDefault);
[[nodiscard]] int64_t GetOptionInt64(const std::string& strName, int64_t nDefault);
[[nodiscard]] bool GetOptionBool(const std::string& strName, bool fDefault);

// Store the value only when the option is absent; true when it was stored.
[[nodiscard]] bool SetOptionDefault(const std::string& strName, const std::string& strValue);
[[nodiscard]] bool SetBoolOptionDefault(const std::string& strName, bool fValue);

// Present in the single-value map, whatever its value.
[[nodiscard]] bool HasOption(const std::string& strName);
// Every value given for the option, command line first; empty when none.
[[nodiscard]] std::vector<std::string> GetOptionValues(const std::string& strName);
// The command line gave the option (by "-name" or "--name").
[[nodiscard]] bool IsCommandLineOption(const std::string& strName);
// Overwrites every value of the option (a secret, once it has been read) and removes it.
void WipeOption(const std::string& strName);
// Sets an option at run time, replacing its value (the RPC commands that change settings).
void SetOption(const std::string& strName, const std::string& strValue);
// Raised after every change of the options, for readers that keep what they read from them.
[[nodiscard]] uint64_t OptionChanges();

// For a name starting with "-no": sets the positive option in the map to "0" (or "1" when the
// negated option's value reads false) unless that option is present. Other names are left alone.
void InterpretNegativeOption(const std::string& strName, OptionMap& settings);

// The operating system's locale name as the GUI toolkit reports it ("en_US", "C", ...), the
// default of "-lang" when a new configuration file is written. Set by the GUI before
// LoadConfigFile; "C" until then.
void SetSystemLocaleName(const std::string& strName);
