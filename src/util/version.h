// Version and user-agent texts, and the build text of this program (the identity constants
// themselves are in util/clientversion.h). Pure functions: any thread may call them.
#pragma once

#include <string>
#include <vector>

// "major.minor.revision", with ".build" when the build part is not zero.
[[nodiscard]] std::string FormatVersionNumber(int nVersion);

// "/name:version(comment; comment)/"; no parentheses without comments.
[[nodiscard]] std::string FormatUserAgent(const std::string& strName, int nVersion,
                                          const std::vector<std::string>& vComments);

// A copy of strClientBuild.
[[nodiscard]] std::string GetClientBuildString();
