/*
 * Turns a text file of masternode lines into entries in memory. Read loads the whole file, cuts it
 * at line feeds, splits each line into words and hands the first five to AddEntry. Entries are
 * appended, so a second Read without Clear in between doubles them. The lock is taken per append
 * and not for the whole read, so GetEntries on another thread can see part of a file.
 */
#include "masternode/masternodeconf.h"

#include <cstdio>

#include "platform/fileenv.h"
#include "util/cleanse.h"
#include "util/datadir.h"
#include "util/logging.h"

CMasternodeConfFile masternodeConfFile;

namespace {

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// The words of a line, split at white space.
std::vector<SecretString> SplitWords(const SecretString& strLine)
{
    std::vector<SecretString> vWords;
    size_t i = 0;
    while (i < strLine.size()) {
        while (i < strLine.size() && IsSpace(strLine[i]))
            i++;
        const size_t nStart = i;
        while (i < strLine.size() && !IsSpace(strLine[i]))
            i++;
        // White space at the end of a line leaves an empty span here, which must not count as a
        // word: "a b " gives two words, not three.
        if (i > nStart)
            vWords.emplace_back(strLine, nStart, i - nStart);
    }
    return vWords;
}

// The line for the log: the first two words, then a mask for each further word, so that no
// key reaches the log whatever word it stands in.
std::string MaskedLine(const std::vector<SecretString>& vWords)
{
    std::string strLine;
    for (size_t i = 0; i < vWords.size(); i++) {
        if (i)
            strLine += ' ';
        strLine += i < 2 ? std::string(vWords[i].begin(), vWords[i].end()) : "***";
    }
    return strLine;
}

// The whole file, in locked memory: it holds private keys.
bool ReadWholeFile(const boost::filesystem::path& path, SecretString& strRet)
{
    CFileEnv& env = GetFileEnv();
    FILE* file = env.OpenFile(path.string().c_str(), "rb", 0);
    if (file == nullptr)
        return false;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), file)) > 0)
        strRet.append(buf, n);
    (void)env.CloseFile(file);
    // buf is plain stack memory that held key text, so it is wiped before the function returns.
    CleanseMemory(buf, sizeof(buf));
    return true;
}

}  // namespace

bool CMasternodeConfFile::Read()
{
    return Read(ResolveMasternodeConfigPath());
}

bool CMasternodeConfFile::Read(const boost::filesystem::path& path)
{
    SecretString strFile;
    if (!ReadWholeFile(path, strFile))
        return true;
    size_t nPos = 0;
    while (nPos < strFile.size()) {
        size_t nEnd = strFile.find('\n', nPos);
        // A last line without a line feed runs to the end of the text; nPos then becomes size + 1,
        // which ends the loop.
        if (nEnd == SecretString::npos)
            nEnd = strFile.size();
        SecretString strLine(strFile, nPos, nEnd - nPos);
        nPos = nEnd + 1;
        // A carriage return before the line feed is part of the line end.
        if (!strLine.empty() && strLine.back() == '\r')
            strLine.pop_back();
        // Only a line with no characters is skipped; one of blanks alone splits into zero words
        // and makes Read return false.
        if (strLine.empty())
            continue;
        const std::vector<SecretString> vWords = SplitWords(strLine);
        if (vWords.size() < 5) {
            LogFormatted("Could not parse masternode.conf line: %s\n", MaskedLine(vWords));
            return false;
        }
        // Words after the fifth are ignored. The key stays a SecretString on its way, while the
        // other four become ordinary strings.
        AddEntry(std::string(vWords[0].begin(), vWords[0].end()),
                 std::string(vWords[1].begin(), vWords[1].end()), vWords[2],
                 std::string(vWords[3].begin(), vWords[3].end()),
                 std::string(vWords[4].begin(), vWords[4].end()));
    }
    return true;
}

void CMasternodeConfFile::AddEntry(const std::string& alias, const std::string& ip,
                                   const SecretString& privKey, const std::string& txHash,
                                   const std::string& outputIndex)
{
    LOCK(cs_entries);
    vEntries.emplace_back(alias, ip, privKey, txHash, outputIndex);
}

std::vector<CMasternodeConfLine> CMasternodeConfFile::GetEntries() const
{
    LOCK(cs_entries);
    return vEntries;
}

void CMasternodeConfFile::Clear()
{
    LOCK(cs_entries);
    vEntries.clear();
}
