/*
 * Turns a packed version number and a list of comments into display texts.
 */
#include "util/version.h"

#include "util/clientversion.h"
#include "util/format.h"

std::string FormatVersionNumber(int nVersion)
{
    const int nMajor = nVersion / 1000000;
    const int nMinor = (nVersion / 10000) % 100;
    const int nRevision = (nVersion / 100) % 100;
    const int nBuild = nVersion % 100;
    if (nBuild == 0)
        return FormatString("%d.%d.%d", nMajor, nMinor, nRevision);
    return FormatString("%d.%d.%d.%d", nMajor, nMinor, nRevision, nBuild);
}

std::string FormatUserAgent(const std::string& strName, int nVersion,
                            const std::vector<std::string>& vComments)
{
    std::string str = "/" + strName + ":" + FormatVersionNumber(nVersion);
    if (!vComments.empty()) {
        str += "(";
        for (size_t i = 0; i < vComments.size(); i++) {
            if (i > 0)
                str += "; ";
            str += vComments[i];
        }
        str += ")";
    }
    return str + "/";
}

std::string GetClientBuildString()
{
    return strClientBuild;
}
