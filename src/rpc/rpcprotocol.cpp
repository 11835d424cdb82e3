#include "rpc/rpcprotocol.h"

#include "rpc/jsontext.h"
#include "util/cleanse.h"
#include "util/clientversion.h"
#include "util/logging.h"
#include "util/strencodings.h"
#include "util/time.h"
#include "util/version.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <limits>
#include <sstream>
#include <string_view>
#include <vector>

namespace {

enum class LineResult
{
    Line,     // a line, its line feed dropped (the last line of the stream may lack one)
    End,      // the stream ended before any character
    TooLong,  // more than the bound before a line feed; the rest stays unread
};

// Reads up to a line feed like std::getline, but never holds more than nMax characters.
LineResult ReadBoundedLine(std::istream& stream, std::string& str, size_t nMax)
{
    str.clear();
    std::streambuf* buf = stream.rdbuf();
    if (!stream.good() || buf == nullptr) {
        stream.setstate(std::ios_base::failbit);
        return LineResult::End;
    }
    while (true) {
        const int c = buf->sbumpc();
        if (c == std::char_traits<char>::eof()) {
            stream.setstate(std::ios_base::eofbit);
            return str.empty() ? LineResult::End : LineResult::Line;
        }
        if (c == '\n')
            return LineResult::Line;
        if (str.size() >= nMax)
            return LineResult::TooLong;
        str.push_back(static_cast<char>(c));
    }
}

// Split at every single space: two in a row give an empty word.
std::vector<std::string> SplitAtSpaces(const std::string& str)
{
    std::vector<std::string> vWords;
    size_t nStart = 0;
    while (true) {
        const size_t nSpace = str.find(' ', nStart);
        vWords.push_back(str.substr(nStart, nSpace - nStart));
        if (nSpace == std::string::npos)
            return vWords;
        nStart = nSpace + 1;
    }
}

// The word of str that begins at nStart and ends before the next space (or at the end); nStart
// moves past that space, or to npos at the last word.
std::string_view NextWord(std::string_view str, size_t& nStart)
{
    const size_t nSpace = str.find(' ', nStart);
    const std::string_view word = str.substr(nStart, nSpace - nStart);
    nStart = nSpace == std::string_view::npos ? std::string_view::npos : nSpace + 1;
    return word;
}

// The leading decimal integer as atoi reads it (blanks, sign, digits), saturated at the 64-bit
// range instead of overflowing.
int64_t LeadingInteger(std::string_view str)
{
    size_t i = 0;
    while (i < str.size() && IsAsciiSpace(str[i]))
        i++;
    bool fNegative = false;
    if (i < str.size() && (str[i] == '-' || str[i] == '+')) {
        fNegative = str[i] == '-';
        i++;
    }
    int64_t n = 0;
    for (; i < str.size() && IsAsciiDigit(str[i]); i++) {
        const int nDigit = str[i] - '0';
        if (n > (std::numeric_limits<int64_t>::max() - nDigit) / 10)
            return fNegative ? std::numeric_limits<int64_t>::min()
                             : std::numeric_limits<int64_t>::max();
        n = n * 10 + nDigit;
    }
    return fNegative ? -n : n;
}

// The minor version after "HTTP/1." in the text, when the text holds one.
bool FindProtocolMinor(std::string_view str, int& nProto)
{
    const size_t nPos = str.find("HTTP/1.");
    if (nPos == std::string_view::npos)
        return false;
    const int64_t n = LeadingInteger(str.substr(nPos + 7));
    nProto = static_cast<int>(
        std::clamp<int64_t>(n, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    return true;
}

std::string_view Trim(std::string_view str)
{
    size_t nBegin = 0;
    size_t nEnd = str.size();
    while (nBegin < nEnd && IsAsciiSpace(str[nBegin]))
        nBegin++;
    while (nEnd > nBegin && IsAsciiSpace(str[nEnd - 1]))
        nEnd--;
    return str.substr(nBegin, nEnd - nBegin);
}

const char* HttpReasonText(int nStatus)
{
    switch (nStatus) {
        case HTTP_OK:
            return "OK";
        case HTTP_BAD_REQUEST:
            return "Bad Request";
        case HTTP_FORBIDDEN:
            return "Forbidden";
        case HTTP_NOT_FOUND:
            return "Not Found";
        case HTTP_INTERNAL_SERVER_ERROR:
            return "Internal Server Error";
        default:
            return "";
    }
}

const char pszUnauthorizedPage[] =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"\r\n"
    "\"http://www.w3.org/TR/1999/REC-html401-19991224/loose.dtd\">\r\n"
    "<HTML>\r\n"
    "<HEAD>\r\n"
    "<TITLE>Error</TITLE>\r\n"
    "<META HTTP-EQUIV='Content-Type' CONTENT='text/html; charset=ISO-8859-1'>\r\n"
    "</HEAD>\r\n"
    "<BODY><H1>401 Unauthorized.</H1></BODY>\r\n"
    "</HTML>\r\n";
static_assert(sizeof(pszUnauthorizedPage) - 1 == 296, "the page's length is in its header");

}  // namespace

std::string CRpcErrorObject::Message() const
{
    const CJsonValue& message = FindJsonMember(value, "message");
    return message.type() == str_type ? message.get_str() : std::string();
}

CRpcErrorObject MakeRpcErrorObject(int nCode, const std::string& strMessage)
{
    CJsonValue obj = CJsonValue::EmptyObject();
    obj.push_back("code", CJsonValue(static_cast<long long>(nCode)));
    obj.push_back("message", strMessage);
    return CRpcErrorObject(std::move(obj));
}

CRpcErrorObject MakeRpcErrorObject(RpcErrorCode code, const std::string& strMessage)
{
    return MakeRpcErrorObject(static_cast<int>(code), strMessage);
}

const std::string& FormatRfc1123Date()
{
    // Every reply carries it: formatted once a second per thread, not once a reply.
    thread_local int64_t nFormatted = std::numeric_limits<int64_t>::min();
    thread_local std::string strDate;
    const int64_t nNow = GetUnixTime();
    if (nNow != nFormatted) {
        strDate = FormatTimestamp("%a, %d %b %Y %H:%M:%S +0000", nNow);
        nFormatted = nNow;
    }
    return strDate;
}

std::string MakeHttpPostRequest(const std::string& strBody,
                                const std::map<std::string, std::string>& mapExtra)
{
    std::string str = "POST / HTTP/1.1\r\n";
    str += "User-Agent: Pelmora-json-rpc/" + GetClientBuildString() + "\r\n";
    str += "Host: 127.0.0.1\r\n";
    str += "Content-Type: application/json\r\n";
    str += "Content-Length: " + std::to_string(strBody.size()) + "\r\n";
    str += "Connection: close\r\n";
    str += "Accept: application/json\r\n";
    for (const auto& header : mapExtra)
        str += header.first + ": " + header.second + "\r\n";
    str += "\r\n";
    str += strBody;
    return str;
}

namespace {

// Room for a reply's head beside the server name.
constexpr size_t nHttpHeadRoom = 160;

// The pieces of a reply's head that never change, made once: a reply is written for every call.
struct CHttpHeadPieces
{
    std::string strOkStart = std::string("HTTP/1.1 200 ") + HttpReasonText(HTTP_OK) + "\r\nDate: ";
    std::string strKeepAlive = "\r\nConnection: keep-alive\r\nContent-Length: ";
    std::string strClose = "\r\nConnection: close\r\nContent-Length: ";
    std::string strEnd = "\r\nContent-Type: application/json\r\nServer: Pelmora-json-rpc/" +
                         strClientBuild + "\r\n\r\n";
};

const CHttpHeadPieces& HttpHeadPieces()
{
    static const CHttpHeadPieces pieces;
    return pieces;
}

// A reply's head up to its empty line, for a status other than 401.
void AppendHttpHead(std::string& str, int nStatus, size_t nBodySize, bool fKeepAlive)
{
    const CHttpHeadPieces& pieces = HttpHeadPieces();
    char szNumber[24];
    if (nStatus == HTTP_OK) {
        str += pieces.strOkStart;
    } else {
        str += "HTTP/1.1 ";
        str.append(szNumber, std::to_chars(szNumber, szNumber + sizeof(szNumber), nStatus).ptr);
        str += ' ';
        str += HttpReasonText(nStatus);
        str += "\r\nDate: ";
    }
    str += FormatRfc1123Date();
    str += fKeepAlive ? pieces.strKeepAlive : pieces.strClose;
    str.append(szNumber, std::to_chars(szNumber, szNumber + sizeof(szNumber), nBodySize).ptr);
    str += pieces.strEnd;
}

// A reply object without error, around its result's text.
constexpr char pszReplyHead[] = "{\"result\":";
constexpr char pszReplyNoError[] = ",\"error\":null,\"id\":";

// The id as the writer writes it; the usual ones directly.
void AppendRpcId(std::string& str, const CJsonValue& id)
{
    char szNumber[24];
    if (id.type() == int_type)
        str.append(szNumber,
                   std::to_chars(szNumber, szNumber + sizeof(szNumber), id.get_int64()).ptr);
    else if (id.is_null())
        str += "null";
    else
        AppendJson(str, id);
}

}  // namespace

std::string MakeHttpResponse(int nStatus, const std::string& strBody, bool fKeepAlive)
{
    if (nStatus == HTTP_UNAUTHORIZED) {
        return "HTTP/1.0 401 Authorization Required\r\n"
               "Date: " +
               FormatRfc1123Date() +
               "\r\n"
               "Server: Pelmora-json-rpc/" +
               GetClientBuildString() +
               "\r\n"
               "WWW-Authenticate: Basic realm=\"jsonrpc\"\r\n"
               "Content-Type: text/html\r\n"
               "Content-Length: 296\r\n"
               "\r\n" +
               pszUnauthorizedPage;
    }
    // Appended piece by piece into room made once: a reply is written for every call.
    std::string str;
    str.reserve(strBody.size() + nHttpHeadRoom + strClientBuild.size());
    AppendHttpHead(str, nStatus, strBody.size(), fKeepAlive);
    str += strBody;
    return str;
}

std::string MakeRpcResultHttpResponse(const std::string& strResultJson, const CJsonValue& id,
                                      bool fKeepAlive)
{
    std::string strId;
    AppendRpcId(strId, id);
    const size_t nBody = (sizeof(pszReplyHead) - 1) + strResultJson.size() +
                         (sizeof(pszReplyNoError) - 1) + strId.size() + 2;
    std::string str;
    str.reserve(nBody + nHttpHeadRoom + strClientBuild.size());
    AppendHttpHead(str, HTTP_OK, nBody, fKeepAlive);
    str += pszReplyHead;
    str += strResultJson;
    str += pszReplyNoError;
    str += strId;
    str += "}\n";
    return str;
}

namespace {

// A request line as the line reader gave it (its line feed dropped). Each request is framed by
// it: the words are looked at in place.
bool ParseHttpRequestLineText(std::string_view line, int& nProto, std::string& strMethod,
                              std::string& strUri)
{
    size_t nNext = 0;
    const std::string_view method = NextWord(line, nNext);
    if (nNext == std::string_view::npos)
        return false;
    if (method != "GET" && method != "POST")
        return false;
    const std::string_view uri = NextWord(line, nNext);
    if (uri.empty() || uri[0] != '/')
        return false;
    strMethod.assign(method);
    strUri.assign(uri);
    nProto = 0;
    if (nNext != std::string_view::npos)
        FindProtocolMinor(NextWord(line, nNext), nProto);
    return true;
}

// Entries of header maps that served their request, kept by each thread for the next ones (their
// values wiped), so that reading a request's headers allocates nothing once the thread has read
// a few.
constexpr size_t nMaxSpareHeaders = 16;
thread_local std::vector<HttpHeaderMap::node_type> tl_vSpareHeaders;

// The entry named strName (lower case) set to value, added from the spares where it is new.
void SetHttpHeader(HttpHeaderMap& mapHeaders, const std::string& strName, std::string_view value)
{
    // One search: a new entry goes in where the search ended.
    const auto it = mapHeaders.lower_bound(strName);
    if (it != mapHeaders.end() && it->first == strName) {
        it->second.assign(value);
        return;
    }
    if (tl_vSpareHeaders.empty()) {
        mapHeaders.emplace_hint(it, strName, std::string(value));
        return;
    }
    HttpHeaderMap::node_type node = std::move(tl_vSpareHeaders.back());
    tl_vSpareHeaders.pop_back();
    node.key() = strName;
    node.mapped().assign(value);
    mapHeaders.insert(it, std::move(node));
}

// Every entry of from into to, from the spares where there are some. Into an empty map each goes
// in at the end, in order, so the copy searches nothing.
void CopyHttpHeaders(const HttpHeaderMap& from, HttpHeaderMap& to)
{
    if (!to.empty()) {
        for (const auto& header : from)
            SetHttpHeader(to, header.first, header.second);
        return;
    }
    for (const auto& header : from) {
        if (tl_vSpareHeaders.empty()) {
            to.emplace_hint(to.end(), header.first, header.second);
            continue;
        }
        HttpHeaderMap::node_type node = std::move(tl_vSpareHeaders.back());
        tl_vSpareHeaders.pop_back();
        node.key() = header.first;
        node.mapped() = header.second;
        to.insert(to.end(), std::move(node));
    }
}

// One header line as the line reader gave it: its lower-case name and trimmed value into the
// map (a later one of the same name wins), a content length into nLength; no colon, no header.
void AddHttpHeaderLine(std::string_view line, HttpHeaderMap& mapHeaders, int64_t& nLength)
{
    const size_t nColon = line.find(':');
    if (nColon == std::string_view::npos)
        return;
    const std::string_view name = Trim(line.substr(0, nColon));
    thread_local std::string strName;
    strName.assign(name.size(), '\0');
    // Small letters, digits and dashes are their own lower case in every locale.
    std::transform(name.begin(), name.end(), strName.begin(), [](unsigned char c) {
        const bool fSame = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        return fSame ? static_cast<char>(c) : static_cast<char>(std::tolower(c));
    });
    const std::string_view value = Trim(line.substr(nColon + 1));
    if (strName == "content-length")
        nLength = LeadingInteger(value);
    SetHttpHeader(mapHeaders, strName, value);
}

}  // namespace

bool ParseHttpRequestLine(std::istream& stream, int& nProto, std::string& strMethod,
                          std::string& strUri, bool* pfTooLong)
{
    if (pfTooLong)
        *pfTooLong = false;
    std::string strLine;
    const LineResult result = ReadBoundedLine(stream, strLine, MAX_HTTP_LINE_BYTES);
    if (result == LineResult::TooLong) {
        if (pfTooLong)
            *pfTooLong = true;
        return false;
    }
    return ParseHttpRequestLineText(strLine, nProto, strMethod, strUri);
}

int ParseHttpStatusLine(std::istream& stream, int& nProto)
{
    std::string strLine;
    if (ReadBoundedLine(stream, strLine, MAX_HTTP_LINE_BYTES) == LineResult::TooLong)
        return HTTP_INTERNAL_SERVER_ERROR;
    const std::vector<std::string> vWords = SplitAtSpaces(strLine);
    if (vWords.size() < 2)
        return HTTP_INTERNAL_SERVER_ERROR;
    nProto = 0;
    FindProtocolMinor(strLine, nProto);
    return static_cast<int>(std::clamp<int64_t>(LeadingInteger(vWords[1]),
                                                std::numeric_limits<int>::min(),
                                                std::numeric_limits<int>::max()));
}

int64_t ParseHttpHeaderLines(std::istream& stream, HttpHeaderMap& mapHeaders, bool* pfOverLimit)
{
    if (pfOverLimit)
        *pfOverLimit = false;
    int64_t nLength = 0;
    std::string strLine;
    for (size_t nLines = 0;; nLines++) {
        const LineResult result = ReadBoundedLine(stream, strLine, MAX_HTTP_LINE_BYTES);
        const bool fEnd = result == LineResult::End ||
                          (result == LineResult::Line && (strLine.empty() || strLine == "\r"));
        if (fEnd)
            break;
        if (result == LineResult::TooLong || nLines >= MAX_HTTP_HEADER_LINES) {
            if (pfOverLimit)
                *pfOverLimit = true;
            break;
        }
        AddHttpHeaderLine(strLine, mapHeaders, nLength);
    }
    return nLength;
}

int ReceiveHttpMessage(std::istream& stream, HttpHeaderMap& mapHeaders, std::string& strBody,
                       int nProto, size_t nMaxBody)
{
    mapHeaders.clear();
    strBody.clear();
    bool fOverLimit = false;
    const int64_t nLength = ParseHttpHeaderLines(stream, mapHeaders, &fOverLimit);
    if (fOverLimit)
        return HTTP_BAD_REQUEST;
    if (nLength < 0 || static_cast<uint64_t>(nLength) > nMaxBody)
        return HTTP_INTERNAL_SERVER_ERROR;
    if (nLength > 0) {
        // Grow only as the bytes arrive, so a false length claims no memory up front.
        constexpr size_t nStep = 262144;
        std::string strRead;
        const size_t nTotal = static_cast<size_t>(nLength);
        while (strRead.size() < nTotal) {
            const size_t nOld = strRead.size();
            const size_t nChunk = std::min(nStep, nTotal - nOld);
            strRead.resize(nOld + nChunk);
            stream.read(&strRead[nOld], static_cast<std::streamsize>(nChunk));
            if (stream.fail() || stream.bad())
                return HTTP_INTERNAL_SERVER_ERROR;
        }
        strBody = std::move(strRead);
    }
    NormaliseHttpConnectionHeader(mapHeaders, nProto);
    return HTTP_OK;
}

namespace {

const std::string strConnectionHeader = "connection";

}  // namespace

bool HttpConnectionKeptAlive(const HttpHeaderMap& mapHeaders, int nProto)
{
    // Against views of known length: no count of the literals' bytes on every request.
    constexpr std::string_view svClose = "close";
    constexpr std::string_view svKeepAlive = "keep-alive";
    const auto it = mapHeaders.find(strConnectionHeader);
    if (it != mapHeaders.end() && it->second == svClose)
        return false;
    if (it != mapHeaders.end() && it->second == svKeepAlive)
        return true;
    return nProto >= 1;
}

void NormaliseHttpConnectionHeader(HttpHeaderMap& mapHeaders, int nProto)
{
    SetHttpHeader(mapHeaders, strConnectionHeader,
                  HttpConnectionKeptAlive(mapHeaders, nProto) ? "keep-alive" : "close");
}

void RecycleHttpHeaders(HttpHeaderMap& mapHeaders)
{
    while (!mapHeaders.empty()) {
        HttpHeaderMap::node_type node = mapHeaders.extract(mapHeaders.begin());
        if (tl_vSpareHeaders.size() >= nMaxSpareHeaders)
            continue;
        // A value may be a credential: it does not outlive its request.
        CleanseMemory(node.mapped().data(), node.mapped().size());
        node.mapped().clear();
        tl_vSpareHeaders.push_back(std::move(node));
    }
}

std::string SerializeRpcRequest(const std::string& strMethod, const JsonArray& params,
                                const CJsonValue& id)
{
    CJsonValue request = CJsonValue::EmptyObject();
    request.push_back("method", strMethod);
    request.push_back("params", params);
    request.push_back("id", id);
    return WriteJson(request) + "\n";
}

CJsonValue MakeRpcReplyObject(const CJsonValue& result, const CJsonValue& error,
                              const CJsonValue& id)
{
    CJsonValue reply = CJsonValue::EmptyObject();
    reply.push_back("result", error.is_null() ? result : CJsonValue());
    reply.push_back("error", error);
    reply.push_back("id", id);
    return reply;
}

std::string SerializeRpcReply(const CJsonValue& result, const CJsonValue& error,
                              const CJsonValue& id)
{
    // The same text as MakeRpcReplyObject written, without copying a large result into it.
    return WriteJsonObject(
        {{"result", error.is_null() ? &result : &jsonNull}, {"error", &error}, {"id", &id}}, true);
}

std::string SerializeRpcReplyText(const std::string& strResultJson, const CJsonValue& id)
{
    std::string str;
    str.reserve(strResultJson.size() + sizeof(pszReplyHead) + sizeof(pszReplyNoError) + 24);
    str += pszReplyHead;
    str += strResultJson;
    str += pszReplyNoError;
    AppendRpcId(str, id);
    str += "}\n";
    return str;
}

namespace {

// The bodies most calls send, read without building their values: a subset of JSON that the
// reader reads the same way, anything else declined.
class CPlainRequestReader
{
public:
    explicit CPlainRequestReader(const std::string& strBody)
        : p(strBody.data()), pEnd(strBody.data() + strBody.size())
    {
    }

    bool Read(std::string_view& methodRet, CJsonValue& idRet)
    {
        bool fMethod = false;
        bool fParams = false;
        bool fId = false;
        if (!Take('{'))
            return false;
        do {
            std::string_view name;
            if (!Text(name) || !Take(':'))
                return false;
            CJsonValue value;
            bool fEmptyArray = false;
            std::string_view text;
            const bool fText = SkipSpace() && *p == '"';
            if (fText ? !Text(text) : !Value(value, fEmptyArray))
                return false;
            if (name == "method") {
                if (fMethod || !fText)
                    return false;
                fMethod = true;
                methodRet = text;
            } else if (name == "params") {
                if (fParams || fText || !(fEmptyArray || value.is_null()))
                    return false;
                fParams = true;
            } else if (name == "id") {
                if (fId)
                    return false;
                fId = true;
                idRet = fText ? CJsonValue(std::string(text)) : std::move(value);
            }
        } while (Take(','));
        if (!Take('}'))
            return false;
        SkipSpace();
        return fMethod && p == pEnd;
    }

private:
    // False at the end of the text.
    bool SkipSpace()
    {
        while (p < pEnd && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
            p++;
        return p < pEnd;
    }

    bool Take(char c)
    {
        if (!SkipSpace() || *p != c)
            return false;
        p++;
        return true;
    }

    bool Text(std::string_view& textRet)
    {
        if (!Take('"'))
            return false;
        const char* pBegin = p;
        while (p < pEnd && *p != '"') {
            const unsigned char c = static_cast<unsigned char>(*p);
            if (c < 0x20 || c > 0x7e || c == '\\')
                return false;
            p++;
        }
        if (p == pEnd)
            return false;
        textRet = std::string_view(pBegin, static_cast<size_t>(p - pBegin));
        p++;
        return true;
    }

    bool Word(const char* pszWord)
    {
        const size_t nLen = std::strlen(pszWord);
        if (static_cast<size_t>(pEnd - p) < nLen || std::memcmp(p, pszWord, nLen) != 0)
            return false;
        p += nLen;
        return true;
    }

    // Anything but a text: a whole number that fits 64 bits, true, false, null, or [].
    bool Value(CJsonValue& valueRet, bool& fEmptyArrayRet)
    {
        if (!SkipSpace())
            return false;
        if (*p == '[') {
            p++;
            fEmptyArrayRet = true;
            valueRet = CJsonValue::EmptyArray();
            return Take(']');
        }
        if (Word("null")) {
            valueRet = CJsonValue();
            return true;
        }
        for (const bool f : {true, false}) {
            if (Word(f ? "true" : "false")) {
                valueRet = CJsonValue(f);
                return true;
            }
        }
        const char* pBegin = p;
        if (p < pEnd && *p == '-')
            p++;
        const char* pDigits = p;
        while (p < pEnd && IsAsciiDigit(*p))
            p++;
        // No leading zero, fraction or exponent: those the reader reads (or refuses) itself.
        if (p == pDigits || (*pDigits == '0' && p - pDigits > 1) ||
            (p < pEnd && (*p == '.' || *p == 'e' || *p == 'E')))
            return false;
        int64_t n = 0;
        const std::from_chars_result result = std::from_chars(pBegin, p, n);
        if (result.ec != std::errc() || result.ptr != p)
            return false;
        valueRet = CJsonValue(static_cast<long long>(n));
        return true;
    }

    const char* p;
    const char* const pEnd;
};

// Bodies longer than this go to the JSON reader: the plain form is for the short calls.
constexpr size_t nMaxPlainRequestBytes = 1024;

void LogRequestMethod(const std::string& strMethod)
{
    // The method comes from the network: only safe characters reach the log. Made safe only
    // when the line is written, and the category asked first: every call passes here.
    constexpr std::string_view svGetWork = "getwork";
    constexpr std::string_view svGetBlockTemplate = "getblocktemplate";
    if (IsLogCategoryEnabled("rpc") && strMethod != svGetWork && strMethod != svGetBlockTemplate)
        LogPrintWithCategory("rpc", "ThreadRPCServer method=%s\n", KeepSafeCharacters(strMethod));
}

}  // namespace

bool JsonRpcRequest::LoadFromPlainText(const std::string& strBody)
{
    if (strBody.size() > nMaxPlainRequestBytes)
        return false;
    std::string_view methodRead;
    CJsonValue idRead;
    if (!CPlainRequestReader(strBody).Read(methodRead, idRead))
        return false;
    id = std::move(idRead);
    method.assign(methodRead);
    params.clear();
    LogRequestMethod(method);
    return true;
}

void JsonRpcRequest::LoadFromJson(const CJsonValue& valRequest)
{
    if (valRequest.type() != obj_type)
        throw MakeRpcErrorObject(RpcErrorCode::RequestMalformed, "Invalid Request object");
    const JsonObject& request = valRequest.get_obj();

    id = FindJsonMember(request, "id");

    const CJsonValue& valMethod = FindJsonMember(request, "method");
    if (valMethod.is_null())
        throw MakeRpcErrorObject(RpcErrorCode::RequestMalformed, "Missing method");
    if (valMethod.type() != str_type)
        throw MakeRpcErrorObject(RpcErrorCode::RequestMalformed, "Method must be a string");
    method = valMethod.get_str();
    LogRequestMethod(method);

    const CJsonValue& valParams = FindJsonMember(request, "params");
    if (valParams.type() == array_type)
        params = valParams.get_array();
    else if (valParams.is_null())
        params.clear();
    else
        throw MakeRpcErrorObject(RpcErrorCode::RequestMalformed, "Params must be an array");
}

int HttpStatusForRpcError(int64_t nCode)
{
    if (nCode == static_cast<int>(RpcErrorCode::RequestMalformed))
        return HTTP_BAD_REQUEST;
    if (nCode == static_cast<int>(RpcErrorCode::NoSuchMethod))
        return HTTP_NOT_FOUND;
    return HTTP_INTERNAL_SERVER_ERROR;
}

std::string MakeRpcErrorResponse(const CJsonValue& objError, const CJsonValue& id)
{
    const CJsonValue& code = FindJsonMember(objError, "code");
    const int nStatus = HttpStatusForRpcError(code.type() == int_type ? code.get_int64() : 0);
    return MakeHttpResponse(nStatus, SerializeRpcReply(CJsonValue(), objError, id), false);
}

void WriteRpcErrorResponse(std::ostream& stream, const CJsonValue& objError, const CJsonValue& id)
{
    stream << MakeRpcErrorResponse(objError, id) << std::flush;
}

namespace {

constexpr size_t nMaxKeptHeadBytes = 4096;

// Wiped in place, not handed to the thread's spares: a framer may end with its connection on any
// thread, as late as that thread's own end.
void WipeHttpHeaders(HttpHeaderMap& mapHeaders)
{
    for (auto& header : mapHeaders)
        CleanseMemory(header.second.data(), header.second.size());
    mapHeaders.clear();
}

}  // namespace

CHttpRequestFramer::~CHttpRequestFramer()
{
    ForgetKeptHead();
    WipeHttpHeaders(head.mapHeaders);
}

void CHttpRequestFramer::Reset()
{
    stage = Stage::RequestLine;
    nScanned = 0;
    nLineStart = 0;
    nHeaderLines = 0;
    nRequestSize = 0;
    nProto = 0;
    nContentLength = 0;
    fExpectContinue = false;
    fHeadKept = false;
    fHeadFromKept = false;
    RecycleHttpHeaders(head.mapHeaders);
    head = CHttpRequestHead();
}

void CHttpRequestFramer::ForgetKeptHead()
{
    CleanseMemory(strKeptHead.data(), strKeptHead.size());
    strKeptHead.clear();
    WipeHttpHeaders(keptHead.mapHeaders);
    keptHead = CHttpRequestHead();
    nKeptHeads++;
}

void CHttpRequestFramer::KeepHead(const std::string& strBuffer, size_t nMaxBody)
{
    ForgetKeptHead();
    // A client's usual head is a few hundred bytes; a connection does not hold a long one twice.
    if (head.nBodyStart > nMaxKeptHeadBytes)
        return;
    strKeptHead.assign(strBuffer, 0, head.nBodyStart);
    keptHead.nProto = head.nProto;
    keptHead.strMethod = head.strMethod;
    keptHead.strUri = head.strUri;
    CopyHttpHeaders(head.mapHeaders, keptHead.mapHeaders);
    keptHead.nBodyStart = head.nBodyStart;
    nKeptHeads++;
    keptHead.nKeptHead = nKeptHeads;
    head.nKeptHead = nKeptHeads;
    nKeptContentLength = nContentLength;
    fKeptExpectContinue = fExpectContinue;
    nKeptHeaderLines = nHeaderLines;
    nKeptMaxBody = nMaxBody;
}

bool CHttpRequestFramer::TakeKeptHead(const std::string& strBuffer, size_t nMaxBody)
{
    const size_t nHead = strKeptHead.size();
    if (nHead == 0 || strBuffer.size() < nHead || nMaxBody != nKeptMaxBody)
        return false;
    // The head carries the credentials: how far it matches the kept one takes the same time
    // wherever it differs.
    uint64_t nDiffer = 0;
    size_t i = 0;
    for (; i + 8 <= nHead; i += 8) {
        uint64_t n1;
        uint64_t n2;
        std::memcpy(&n1, strBuffer.data() + i, 8);
        std::memcpy(&n2, strKeptHead.data() + i, 8);
        nDiffer |= n1 ^ n2;
    }
    for (; i < nHead; i++)
        nDiffer |= static_cast<unsigned char>(strBuffer[i] ^ strKeptHead[i]);
    if (nDiffer != 0)
        return false;
    // The same bytes read the same: the state the lines left, without reading them. The head's
    // texts are copied only for a caller that takes them.
    nProto = keptHead.nProto;
    fHeadFromKept = true;
    nContentLength = nKeptContentLength;
    fExpectContinue = fKeptExpectContinue;
    nHeaderLines = nKeptHeaderLines;
    fHeadKept = true;
    nScanned = nHead;
    nLineStart = nHead;
    stage = Stage::Body;
    nRequestSize = nHead + static_cast<size_t>(nContentLength);
    return true;
}

bool CHttpRequestFramer::Finish(size_t nSize)
{
    fHeadKept = false;
    stage = Stage::Done;
    nRequestSize = nSize;
    return true;
}

// A line ends at nLineFeed; true when that decides the request.
bool CHttpRequestFramer::EndLine(const std::string& strBuffer, size_t nLineFeed, size_t nMaxBody)
{
    const size_t nNext = nLineFeed + 1;
    // Each line read as the stream readers read it, straight from the buffer: the line bound
    // here is theirs.
    if (stage == Stage::RequestLine) {
        if (!ParseHttpRequestLineText(std::string_view(strBuffer.data(), nLineFeed), nProto,
                                      head.strMethod, head.strUri))
            return Finish(nNext);
        head.nProto = nProto;
        stage = Stage::Headers;
        nLineStart = nNext;
        return false;
    }
    const size_t nLength = nLineFeed - nLineStart;
    if (nLength == 0 || (nLength == 1 && strBuffer[nLineStart] == '\r')) {
        const int64_t nBody = nContentLength;
        if (nBody < 0 || static_cast<uint64_t>(nBody) > nMaxBody)
            return Finish(nNext);
        // Every line within the bounds, or the request would have been decided already.
        fHeadKept = true;
        head.nBodyStart = nNext;
        const auto itExpect = head.mapHeaders.find("expect");
        std::string strExpect = itExpect == head.mapHeaders.end() ? "" : itExpect->second;
        std::transform(strExpect.begin(), strExpect.end(), strExpect.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // An HTTP/1.0 client does not know the interim reply.
        fExpectContinue = nBody > 0 && nProto >= 1 && strExpect == "100-continue";
        stage = Stage::Body;
        nRequestSize = nNext + static_cast<size_t>(nBody);
        KeepHead(strBuffer, nMaxBody);
        return false;
    }
    if (nHeaderLines >= MAX_HTTP_HEADER_LINES)
        return Finish(nNext);
    nHeaderLines++;
    AddHttpHeaderLine(std::string_view(strBuffer.data() + nLineStart, nLength), head.mapHeaders,
                      nContentLength);
    nLineStart = nNext;
    return false;
}

bool CHttpRequestFramer::Scan(const std::string& strBuffer, size_t nMaxBody)
{
    if (stage == Stage::RequestLine && nScanned == 0)
        (void)TakeKeptHead(strBuffer, nMaxBody);
    while (stage == Stage::RequestLine || stage == Stage::Headers) {
        // The line reader refuses the character after MAX_HTTP_LINE_BYTES unless it ends the
        // line.
        const size_t nLimit = std::min(strBuffer.size(), nLineStart + MAX_HTTP_LINE_BYTES + 1);
        const char* pBegin = strBuffer.data() + nScanned;
        const void* pLineFeed =
            nScanned < nLimit ? std::memchr(pBegin, '\n', nLimit - nScanned) : nullptr;
        if (pLineFeed == nullptr) {
            nScanned = nLimit;
            if (nLimit == nLineStart + MAX_HTTP_LINE_BYTES + 1)
                return Finish(nLimit);
            return false;
        }
        const size_t nLineFeed = static_cast<const char*>(pLineFeed) - strBuffer.data();
        nScanned = nLineFeed + 1;
        if (EndLine(strBuffer, nLineFeed, nMaxBody))
            return true;
    }
    if (stage == Stage::Body && strBuffer.size() >= nRequestSize)
        stage = Stage::Done;
    return stage == Stage::Done;
}

bool CHttpRequestFramer::TakeHead(CHttpRequestHead& headRet)
{
    if (stage != Stage::Done || !fHeadKept)
        return false;
    fHeadKept = false;
    if (fHeadFromKept) {
        fHeadFromKept = false;
        head.nProto = keptHead.nProto;
        head.strMethod = keptHead.strMethod;
        head.strUri = keptHead.strUri;
        CopyHttpHeaders(keptHead.mapHeaders, head.mapHeaders);
        head.nBodyStart = keptHead.nBodyStart;
        head.nKeptHead = keptHead.nKeptHead;
    }
    headRet = std::move(head);
    return true;
}

const CHttpRequestHead* CHttpRequestFramer::TakeHeadView(CHttpRequestHead& headRet)
{
    if (stage != Stage::Done || !fHeadKept)
        return nullptr;
    if (fHeadFromKept) {
        fHeadKept = false;
        fHeadFromKept = false;
        return &keptHead;
    }
    return TakeHead(headRet) ? &headRet : nullptr;
}
