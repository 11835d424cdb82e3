#include "rpc/rpcprotocol.h"
#include "rpc/jsontext.h"
#include "support/randomjson.h"
#include "util/version.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// The current Date header as the replies write it, matched loosely: the clock moves.
const std::string strDatePattern =
    "(Mon|Tue|Wed|Thu|Fri|Sat|Sun), \\d\\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
    "\\d{4} \\d\\d:\\d\\d:\\d\\d \\+0000";

std::string RegexQuote(const std::string& str)
{
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(str, special, R"(\$&)");
}

}  // namespace

TEST(RpcProtocolTest, RequestLineWords)
{
    struct Case
    {
        std::string strLine;
        bool fOk;
        std::string strMethod;
        std::string strUri;
        int nProto;
    };
    const std::vector<Case> vCases = {
        {"POST / HTTP/1.1\r\n", true, "POST", "/", 1},
        {"GET / HTTP/1.1\r\n", true, "GET", "/", 1},
        {"POST / HTTP/1.0\r\n", true, "POST", "/", 0},
        {"POST /\r\n", true, "POST", "/\r", 0},
        {"POST / HTTP/1.1 extra words\n", true, "POST", "/", 1},
        {"POST /wallet HTTP/1.1\n", true, "POST", "/wallet", 1},
        {"POST / HTTP/2.0\r\n", true, "POST", "/", 0},
        {"POST / HTTP/1.12\r\n", true, "POST", "/", 12},
        {"POST  / HTTP/1.1\r\n", false, "", "", -1},
        {"PUT / HTTP/1.1\r\n", false, "", "", -1},
        {"post / HTTP/1.1\r\n", false, "", "", -1},
        {"POST x HTTP/1.1\r\n", false, "", "", -1},
        {"POST\r\n", false, "", "", -1},
        {"", false, "", "", -1},
    };
    for (const Case& c : vCases) {
        std::istringstream stream(c.strLine);
        int nProto = -1;
        std::string strMethod;
        std::string strUri;
        bool fTooLong = true;
        EXPECT_EQ(ParseHttpRequestLine(stream, nProto, strMethod, strUri, &fTooLong), c.fOk)
            << c.strLine;
        EXPECT_FALSE(fTooLong);
        EXPECT_EQ(strMethod, c.strMethod);
        EXPECT_EQ(strUri, c.strUri);
        EXPECT_EQ(nProto, c.nProto) << c.strLine;
    }
}

TEST(RpcProtocolTest, RequestAndHeaderLinesAreBounded)
{
    const std::string strLong(MAX_HTTP_LINE_BYTES + 1, 'a');
    {
        std::istringstream stream("POST /" + strLong + " HTTP/1.1\r\n");
        int nProto = 0;
        std::string strMethod;
        std::string strUri;
        bool fTooLong = false;
        EXPECT_FALSE(ParseHttpRequestLine(stream, nProto, strMethod, strUri, &fTooLong));
        EXPECT_TRUE(fTooLong);
    }
    struct Case
    {
        std::string strHeaders;
        bool fOverLimit;
    };
    std::string strMany;
    for (size_t i = 0; i < MAX_HTTP_HEADER_LINES; i++)
        strMany += "X-" + std::to_string(i) + ": v\r\n";
    const std::string strFitting = "X: " + std::string(MAX_HTTP_LINE_BYTES - 3, 'b') + "\n";
    const std::vector<Case> vCases = {
        {strMany + "\r\n", false},
        {strMany + "X-last: v\r\n\r\n", true},
        {strFitting + "\r\n", false},
        {"X: " + strLong + "\r\n\r\n", true},
    };
    for (const Case& c : vCases) {
        std::istringstream stream(c.strHeaders + "{}");
        HttpHeaderMap mapHeaders;
        std::string strBody;
        const int nStatus = ReceiveHttpMessage(stream, mapHeaders, strBody, 1, 100);
        EXPECT_EQ(nStatus, c.fOverLimit ? HTTP_BAD_REQUEST : HTTP_OK);
        EXPECT_TRUE(strBody.empty());
    }
}

TEST(RpcProtocolTest, StatusLine)
{
    const std::vector<std::tuple<std::string, int, int>> vCases = {
        {"HTTP/1.1 200 OK\r\n", 200, 1},
        {"HTTP/1.0 401 Authorization Required\r\n", 401, 0},
        {"HTTP/1.1 404\r\n", 404, 1},
        {"HTTP/1.1\r\n", 500, -1},
        {"", 500, -1},
        {"junk 302 x\r\n", 302, 0},
    };
    for (const auto& [strLine, nStatus, nProto] : vCases) {
        std::istringstream stream(strLine);
        int n = -1;
        EXPECT_EQ(ParseHttpStatusLine(stream, n), nStatus) << strLine;
        EXPECT_EQ(n, nProto) << strLine;
    }
}

TEST(RpcProtocolTest, HeadersAndBody)
{
    struct Case
    {
        std::string strInput;
        int nProto;
        size_t nMaxBody;
        int nStatus;
        std::string strBody;
        std::string strConnection;
    };
    const std::vector<Case> vCases = {
        {"Content-Length: 2\r\n\r\n{}rest", 1, 100, 200, "{}", "keep-alive"},
        {"content-length: 2\r\nContent-Length: 3\r\n\r\n[1]", 1, 100, 200, "[1]", "keep-alive"},
        {"Content-Length: 3\r\n\r\n{}", 1, 100, 500, "", ""},
        {"Content-Length: -1\r\n\r\n{}", 1, 100, 500, "", ""},
        {"Content-Length: x\r\n\r\n{}", 1, 100, 200, "", "keep-alive"},
        {"Content-Length: 101\r\n\r\n{}", 1, 100, 500, "", ""},
        {"Content-Length: 101\r\nConnection: Close\r\n\r\n{}", 1, 100, 500, "", "Close"},
        {"Content-Length: 100\r\n\r\n" + std::string(100, ' '), 1, 100, 200, std::string(100, ' '),
         "keep-alive"},
        {"Content-Length: 18446744073709551617\r\n\r\n{}", 1, 100, 500, "", ""},
        {"Connection: Close\r\n\r\n", 1, 100, 200, "", "keep-alive"},
        {"Connection: close\r\n\r\n", 1, 100, 200, "", "close"},
        {"\r\n", 0, 100, 200, "", "close"},
        {"Connection: keep-alive\r\n\r\n", 0, 100, 200, "", "keep-alive"},
        {"no colon line\r\nContent-Length: 1\n\nx", 0, 100, 200, "x", "close"},
        {"Content-Length: 2", 0, 100, 500, "", ""},
    };
    for (const Case& c : vCases) {
        std::istringstream stream(c.strInput);
        HttpHeaderMap mapHeaders{{"stale", "x"}};
        std::string strBody = "stale";
        EXPECT_EQ(ReceiveHttpMessage(stream, mapHeaders, strBody, c.nProto, c.nMaxBody), c.nStatus)
            << c.strInput;
        EXPECT_EQ(strBody, c.strBody) << c.strInput;
        EXPECT_EQ(mapHeaders.count("stale"), 0u);
        const auto it = mapHeaders.find("connection");
        EXPECT_EQ(it == mapHeaders.end() ? "" : it->second, c.strConnection) << c.strInput;
    }
    // Names lower-cased and trimmed, values trimmed with their case kept.
    std::istringstream stream("  AUTHORIZATION :  Basic AbC= \r\nX-Y:z\r\n\r\n");
    HttpHeaderMap mapHeaders;
    std::string strBody;
    ASSERT_EQ(ReceiveHttpMessage(stream, mapHeaders, strBody, 1, 10), 200);
    EXPECT_EQ(mapHeaders["authorization"], "Basic AbC=");
    EXPECT_EQ(mapHeaders["x-y"], "z");
}

// A thread reuses the entries of the header maps it has emptied: each map read later holds its own
// headers alone, with their own values.
TEST(RpcProtocolTest, RecycledHeaderEntriesHoldOnlyTheNextRequestsHeaders)
{
    const std::vector<std::pair<std::string, HttpHeaderMap>> vCases = {
        {"Authorization: Basic c2VjcmV0\r\nHost: a\r\nX-Long: " + std::string(40, 'v') + "\r\n\r\n",
         {{"authorization", "Basic c2VjcmV0"},
          {"host", "a"},
          {"x-long", std::string(40, 'v')},
          {"connection", "keep-alive"}}},
        {"Host: b\r\n\r\n", {{"host", "b"}, {"connection", "keep-alive"}}},
        {"HOST: c\r\nConnection: close\r\nhost: d\r\n\r\n",
         {{"host", "d"}, {"connection", "close"}}},
        {"\r\n", {{"connection", "keep-alive"}}},
    };
    for (int nRound = 0; nRound < 3; nRound++) {
        for (const auto& [strInput, mapExpected] : vCases) {
            std::istringstream stream(strInput);
            HttpHeaderMap mapHeaders;
            std::string strBody;
            EXPECT_EQ(ReceiveHttpMessage(stream, mapHeaders, strBody, 1, 100), 200);
            EXPECT_EQ(mapHeaders, mapExpected) << strInput;
            RecycleHttpHeaders(mapHeaders);
            EXPECT_TRUE(mapHeaders.empty());
        }
    }
}

TEST(RpcProtocolTest, ExactBodyLimitIsReadInSteps)
{
    const std::string strBody(MAX_RPC_BODY_BYTES, 'x');
    for (size_t nLength : {MAX_RPC_BODY_BYTES, MAX_RPC_BODY_BYTES + 1}) {
        std::istringstream stream("Content-Length: " + std::to_string(nLength) + "\r\n\r\n" +
                                  strBody);
        HttpHeaderMap mapHeaders;
        std::string strRead;
        const bool fFits = nLength == MAX_RPC_BODY_BYTES;
        EXPECT_EQ(ReceiveHttpMessage(stream, mapHeaders, strRead, 1, MAX_RPC_BODY_BYTES),
                  fFits ? 200 : 500);
        EXPECT_EQ(strRead.size(), fFits ? nLength : 0u);
    }
}

TEST(RpcProtocolTest, RepliesAndRequestsAsText)
{
    const std::string strBuild = RegexQuote(GetClientBuildString());
    const std::string strOk = MakeHttpResponse(200, "{\"a\":1}\n", true);
    EXPECT_TRUE(std::regex_match(strOk, std::regex("HTTP/1\\.1 200 OK\r\nDate: " + strDatePattern +
                                                   "\r\nConnection: keep-alive\r\n"
                                                   "Content-Length: 8\r\n"
                                                   "Content-Type: application/json\r\n"
                                                   "Server: Pelmora-json-rpc/" +
                                                   strBuild + "\r\n\r\n\\{\"a\":1\\}\n")))
        << strOk;
    for (const auto& [nStatus, strReason] :
         std::vector<std::pair<int, std::string>>{{400, "Bad Request"},
                                                  {403, "Forbidden"},
                                                  {404, "Not Found"},
                                                  {500, "Internal Server Error"},
                                                  {302, ""}}) {
        const std::string str = MakeHttpResponse(nStatus, "", false);
        EXPECT_EQ(str.substr(0, str.find("\r\n")),
                  "HTTP/1.1 " + std::to_string(nStatus) + " " + strReason);
        EXPECT_NE(str.find("\r\nConnection: close\r\nContent-Length: 0\r\n"), std::string::npos);
    }
    const std::string str401 = MakeHttpResponse(401, "ignored", true);
    EXPECT_TRUE(std::regex_match(
        str401, std::regex("HTTP/1\\.0 401 Authorization Required\r\nDate: " + strDatePattern +
                           "\r\nServer: Pelmora-json-rpc/" + strBuild +
                           "\r\nWWW-Authenticate: Basic realm=\"jsonrpc\"\r\n"
                           "Content-Type: text/html\r\nContent-Length: 296\r\n\r\n[^]*")))
        << str401;
    const std::string strPage = str401.substr(str401.find("\r\n\r\n") + 4);
    EXPECT_EQ(strPage.size(), 296u);
    EXPECT_EQ(strPage.substr(0, 64),
              "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"\r\n");
    EXPECT_NE(strPage.find("<BODY><H1>401 Unauthorized.</H1></BODY>\r\n</HTML>\r\n"),
              std::string::npos);

    EXPECT_EQ(MakeHttpPostRequest("{}", {{"Zeta", "1"}, {"Authorization", "Basic x"}}),
              "POST / HTTP/1.1\r\nUser-Agent: Pelmora-json-rpc/" + GetClientBuildString() +
                  "\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                  "Content-Length: 2\r\nConnection: close\r\nAccept: application/json\r\n"
                  "Authorization: Basic x\r\nZeta: 1\r\n\r\n{}");
    EXPECT_EQ(SerializeRpcRequest("getinfo", {CJsonValue(1), CJsonValue("a")}, CJsonValue(1)),
              "{\"method\":\"getinfo\",\"params\":[1,\"a\"],\"id\":1}\n");
}

TEST(RpcProtocolTest, ReplyAndErrorObjects)
{
    const CRpcErrorObject error = MakeRpcErrorObject(RpcErrorCode::ParameterInvalid, "bad");
    EXPECT_EQ(WriteJson(error.Get()), "{\"code\":-8,\"message\":\"bad\"}");
    EXPECT_EQ(error.Code(), -8);
    EXPECT_EQ(SerializeRpcReply(CJsonValue(5), CJsonValue(), CJsonValue("x")),
              "{\"result\":5,\"error\":null,\"id\":\"x\"}\n");
    // With an error the result is dropped.
    EXPECT_EQ(SerializeRpcReply(CJsonValue(5), error.Get(), CJsonValue()),
              "{\"result\":null,\"error\":{\"code\":-8,\"message\":\"bad\"},\"id\":null}\n");
}

// The reply written around a result's text is the reply written from the result itself.
TEST(RpcProtocolTest, AReplyFromTheResultsTextIsTheSameText)
{
    JsonObject members;
    members.emplace_back("a", CJsonValue(1.5));
    members.emplace_back("a", CJsonValue("two\n\"quoted\""));
    const std::vector<CJsonValue> vResults = {
        CJsonValue(),        CJsonValue(5),
        CJsonValue("x"),     CJsonValue(0.1),
        CJsonValue(members), CJsonValue(JsonArray({CJsonValue(true), CJsonValue()}))};
    const std::vector<CJsonValue> vIds = {
        CJsonValue(),
        CJsonValue(1),
        CJsonValue(0),
        CJsonValue(-1),
        CJsonValue(static_cast<long long>(std::numeric_limits<int64_t>::min())),
        CJsonValue(static_cast<long long>(std::numeric_limits<int64_t>::max())),
        CJsonValue(true),
        CJsonValue("id \"7\""),
        CJsonValue(members)};
    // The clock may pass a second between two replies: their dates are left out of the compare.
    const auto withoutDate = [](const std::string& str) {
        return std::regex_replace(str, std::regex("\r\nDate: [^\r]*\r\n"), "\r\n");
    };
    for (const CJsonValue& result : vResults) {
        for (const CJsonValue& id : vIds) {
            EXPECT_EQ(SerializeRpcReplyText(WriteJson(result), id),
                      SerializeRpcReply(result, CJsonValue(), id));
            // And the whole HTTP reply written in one piece around it.
            for (const bool fKeepAlive : {true, false}) {
                EXPECT_EQ(withoutDate(MakeRpcResultHttpResponse(WriteJson(result), id, fKeepAlive)),
                          withoutDate(MakeHttpResponse(
                              HTTP_OK, SerializeRpcReply(result, CJsonValue(), id), fKeepAlive)));
            }
        }
    }
    const std::string strLong(5000, 'a');
    const std::string strReply =
        MakeRpcResultHttpResponse("\"" + strLong + "\"", CJsonValue(3), true);
    EXPECT_TRUE(
        std::regex_match(strReply, std::regex("HTTP/1\\.1 200 OK\r\nDate: " + strDatePattern +
                                              "\r\nConnection: keep-alive\r\n"
                                              "Content-Length: 5034\r\n[^]*")))
        << strReply.substr(0, 200);
    EXPECT_EQ(strReply.substr(strReply.find("\r\n\r\n") + 4),
              "{\"result\":\"" + strLong + "\",\"error\":null,\"id\":3}\n");
    EXPECT_EQ(SerializeRpcReplyText("{\"a\":1}", CJsonValue("x")),
              "{\"result\":{\"a\":1},\"error\":null,\"id\":\"x\"}\n");
    EXPECT_EQ(SerializeRpcReplyText("1", CJsonValue(-9223372036854775807LL - 1)),
              "{\"result\":1,\"error\":null,\"id\":-9223372036854775808}\n");
}

TEST(RpcProtocolTest, RequestObjects)
{
    struct Case
    {
        std::string strRequest;
        std::string strError;  // empty: loads
        std::string strId;
        std::string strMethod;
        std::string strParams;
    };
    const std::vector<Case> vCases = {
        {R"({"method":"getinfo"})", "", "null", "getinfo", "[]"},
        {R"({"method":"x","params":null,"id":[1]})", "", "[1]", "x", "[]"},
        {R"({"jsonrpc":"2.0","id":3,"method":"x","params":[1,{}],"method":"y"})", "", "3", "x",
         "[1,{}]"},
        {R"({"id":7,"method":5})", "Method must be a string", "7", "", "[]"},
        {R"({"id":"a"})", "Missing method", "\"a\"", "", "[]"},
        {R"({"id":1,"method":null})", "Missing method", "1", "", "[]"},
        {R"({"id":2,"method":"x","params":{}})", "Params must be an array", "2", "x", "[]"},
        {R"([])", "Invalid Request object", "null", "", "[]"},
        {R"("str")", "Invalid Request object", "null", "", "[]"},
    };
    for (const Case& c : vCases) {
        CJsonValue value;
        ASSERT_TRUE(ReadJson(c.strRequest, value));
        JsonRpcRequest request;
        std::string strError;
        try {
            request.LoadFromJson(value);
        } catch (const CRpcErrorObject& e) {
            EXPECT_EQ(e.Code(), -32600);
            strError = e.Message();
        }
        EXPECT_EQ(strError, c.strError) << c.strRequest;
        EXPECT_EQ(WriteJson(request.id), c.strId) << c.strRequest;
        EXPECT_EQ(request.method, c.strMethod);
        EXPECT_EQ(WriteJson(request.params), c.strParams);
    }
}

namespace {

// A request as the JSON reader and LoadFromJson read it: method, id and parameters written
// compactly, or the failure.
std::string ReadByTheJsonReader(const std::string& strBody)
{
    CJsonValue value;
    if (!ReadJson(strBody, value))
        return "parse error";
    JsonRpcRequest request;
    try {
        request.LoadFromJson(value);
    } catch (const CRpcErrorObject& e) {
        return e.Message();
    }
    return request.method + " " + WriteJson(request.id) + " " + WriteJson(request.params);
}

// The same read by the plain reader; empty when it declines.
std::string ReadPlainly(const std::string& strBody)
{
    JsonRpcRequest request;
    request.id = "untouched";
    request.params.push_back(1);
    if (!request.LoadFromPlainText(strBody)) {
        EXPECT_EQ(WriteJson(request.id), "\"untouched\"") << strBody;
        EXPECT_EQ(request.params.size(), 1u) << strBody;
        return "";
    }
    return request.method + " " + WriteJson(request.id) + " " + WriteJson(request.params);
}

}  // namespace

// Whatever the plain reader reads, it reads as the JSON reader does; what it declines goes there.
TEST(RpcProtocolTest, PlainRequestsReadAsTheJsonReaderReadsThem)
{
    const std::vector<std::pair<std::string, bool>> vCases = {
        {R"({"method":"getinfo","params":[],"id":1})", true},
        {SerializeRpcRequest("getbalance", JsonArray(), 1), true},
        {" {\r\n\t\"jsonrpc\" : \"1.0\" , \"id\" : \"curltest\", \"method\" : \"getinfo\" , "
         "\"params\" : [ ] } \n",
         true},
        {R"({"method":"x"})", true},
        {R"({"id":-0,"method":"x"})", true},
        {R"({"id":-9223372036854775808,"method":"x"})", true},
        {R"({"id":true,"method":"x","params":null})", true},
        {R"({"id":false,"method":"x"})", true},
        {R"({"id":null,"method":"x"})", true},
        {R"({"id":[],"method":"x"})", true},
        {R"({"method":"x","extra":"a","extra":5,"more":[]})", true},
        {R"({"method":"get info","id":"a b ~!{}[]:,"})", true},
        {R"({"method":""})", true},
        // Everything else is the JSON reader's, its errors too.
        {R"({"method":"x","params":[1]})", false},
        {R"({"method":"x","params":{}})", false},
        {R"({"method":"x","params":"a"})", false},
        {R"({"method":"x","id":1.5})", false},
        {R"({"method":"x","id":1e3})", false},
        {R"({"method":"x","id":01})", false},
        {R"({"method":"x","id":9223372036854775808})", false},
        {R"({"method":"x","id":-})", false},
        {R"({"method":"x","id":{"a":1}})", false},
        {R"({"method":"x","id":nul})", false},
        {R"({"method":"x","id":truex})", false},
        {R"({"method":"x\u0079"})", false},
        {R"({"method":"x\"y"})", false},
        {"{\"method\":\"x\xc3\xa9\"}", false},
        {std::string("{\"method\":\"x\0\"}", 15), false},
        {"{\"method\":\"x\ty\"}", false},
        {R"({"method":"x","method":"y"})", false},
        {R"({"id":1,"id":2,"method":"x"})", false},
        {R"({"method":"x","params":[],"params":[]})", false},
        {R"({"method":5})", false},
        {R"({"method":null})", false},
        {R"({"id":1})", false},
        {R"({})", false},
        {R"([])", false},
        {R"("str")", false},
        {R"({"method":"x"}x)", false},
        {R"({"method":"x",})", false},
        {R"({"method":"x"}{"method":"y"})", false},
        {R"({"method" "x"})", false},
        {R"({method:"x"})", false},
        {R"({"method":"x")", false},
        {"{\"method\":\"x\",\"pad\":\"" + std::string(1010, 'a') + "\"}", false},
        {"", false},
    };
    for (const auto& [strBody, fPlain] : vCases) {
        const std::string strPlain = ReadPlainly(strBody);
        EXPECT_EQ(!strPlain.empty(), fPlain) << strBody;
        if (!strPlain.empty()) {
            EXPECT_EQ(strPlain, ReadByTheJsonReader(strBody)) << strBody;
        }
    }

    // Random requests of the usual names, compact and spaced.
    const std::vector<std::string> vNames = {"method", "params", "id", "jsonrpc"};
    testsupport::RandomJson random(
        62, {"a", "getinfo", " ", "\"", "\\", "\xc3\xa9", "\x01", "/"},
        [&vNames](std::mt19937& rng) { return vNames[rng() % vNames.size()]; });
    std::mt19937 rng(7);
    size_t nPlain = 0;
    for (int i = 0; i < 3000; i++) {
        CJsonValue request = CJsonValue::EmptyObject();
        for (int nMembers = static_cast<int>(rng() % 5); nMembers >= 0; nMembers--) {
            const std::string& strName = vNames[rng() % vNames.size()];
            if (strName == "method" && rng() % 3 != 0)
                request.push_back(strName, rng() % 2 == 0 ? "getinfo" : "a b");
            else if (strName == "params" && rng() % 2 == 0)
                request.push_back(strName, CJsonValue::EmptyArray());
            else
                request.push_back(strName, random.Make(2));
        }
        std::string strBody = WriteJson(request);
        if (rng() % 2 == 0)
            strBody = std::regex_replace(strBody, std::regex("([,:\\[\\]{}])"), " $1\n");
        const std::string strPlain = ReadPlainly(strBody);
        if (strPlain.empty())
            continue;
        nPlain++;
        EXPECT_EQ(strPlain, ReadByTheJsonReader(strBody)) << strBody;
    }
    EXPECT_GT(nPlain, 100u);
}

TEST(RpcProtocolTest, ErrorRepliesCloseWithTheStatusOfTheirCode)
{
    for (const auto& [nCode, nStatus] : std::vector<std::pair<int, int>>{
             {-32600, 400}, {-32601, 404}, {-32700, 500}, {-8, 500}, {-1, 500}}) {
        std::ostringstream stream;
        WriteRpcErrorResponse(stream, MakeRpcErrorObject(nCode, "m").Get(), CJsonValue(4));
        const std::string str = stream.str();
        EXPECT_EQ(str.substr(0, 12), "HTTP/1.1 " + std::to_string(nStatus));
        EXPECT_NE(str.find("\r\nConnection: close\r\n"), std::string::npos);
        const std::string strBody =
            "{\"result\":null,\"error\":{\"code\":" + std::to_string(nCode) +
            ",\"message\":\"m\"},\"id\":4}\n";
        EXPECT_EQ(str.substr(str.size() - strBody.size()), strBody);
    }
}

TEST(RpcProtocolTest, FramerEndsARequestWhereTheReadersDo)
{
    std::string strManyHeaders;
    for (int i = 0; i < 100; i++)
        strManyHeaders += "X-" + std::to_string(i) + ": v\r\n";
    struct Case
    {
        std::string strName;
        std::string strText;
        bool fDecided;
        bool fContinue;
    };
    const std::vector<Case> vCases = {
        {"whole, the next begun", "POST / HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}POST", true,
         false},
        {"line feeds only", "POST / HTTP/1.1\nContent-Length: 2\n\n{}", true, false},
        {"no body", "GET / HTTP/1.1\r\nHost: x\r\n\r\nGET", true, false},
        {"body short", "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\n{}", false, false},
        {"headers unfinished", "POST / HTTP/1.1\r\nHost: x\r\n", false, false},
        {"request line unfinished", "POST / HTTP/1.1", false, false},
        {"request line refused", "POST  / HTTP/1.1\r\nHost: x", true, false},
        {"request line empty", "\r\nPOST / HTTP/1.1\r\n\r\n", true, false},
        {"request line over its bound", "POST /" + std::string(9000, 'a'), true, false},
        {"request line at its bound", "POST /" + std::string(8186, 'a') + "\n\n", true, false},
        {"header line over its bound", "POST / HTTP/1.1\r\nX: " + std::string(9000, 'a'), true,
         false},
        {"100 header lines", "POST / HTTP/1.1\r\n" + strManyHeaders + "\r\n", true, false},
        {"101 header lines", "POST / HTTP/1.1\r\n" + strManyHeaders + "X: y\r\n\r\n", true, false},
        {"length over the limit", "POST / HTTP/1.1\r\nContent-Length: 33554433\r\n\r\n{}", true,
         false},
        {"negative length", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n{}", true, false},
        {"continue asked", "POST / HTTP/1.1\r\nExpect: 100-Continue\r\nContent-Length: 2\r\n\r\n",
         false, true},
        {"continue asked, body in",
         "POST / HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n{}", true, false},
        {"continue asked without a body",
         "POST / HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 0\r\n\r\n", true, false},
        {"HTTP/1.0 kept alive, repeated header",
         "POST / HTTP/1.0\r\nConnection: Keep-Alive\r\nhost: a\r\nHOST: b\r\nContent-Length: "
         "2\r\n\r\n{}",
         true, false},
        {"continue asked by HTTP/1.0",
         "POST / HTTP/1.0\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n", false, false},
    };
    for (const Case& c : vCases) {
        // The reference: how far the stream readers read the same bytes.
        std::istringstream stream(c.strText);
        int nProto = 0;
        std::string strMethod;
        std::string strUri;
        HttpHeaderMap mapHeaders;
        std::string strBody;
        int nReceived = 0;
        if (ParseHttpRequestLine(stream, nProto, strMethod, strUri))
            nReceived = ReceiveHttpMessage(stream, mapHeaders, strBody, nProto, MAX_RPC_BODY_BYTES);
        const size_t nRead = stream.eof() ? c.strText.size() : static_cast<size_t>(stream.tellg());

        CHttpRequestFramer whole;
        EXPECT_EQ(whole.Scan(c.strText, MAX_RPC_BODY_BYTES), c.fDecided) << c.strName;
        EXPECT_EQ(whole.AwaitsContinue(), c.fContinue) << c.strName;
        if (c.fDecided) {
            EXPECT_EQ(whole.RequestSize(), nRead) << c.strName;
        }
        // A request framed whole within its bounds keeps the head the readers give, with the
        // body after it; any other keeps none.
        CHttpRequestHead head;
        const bool fHead = whole.TakeHead(head);
        EXPECT_EQ(fHead, c.fDecided && nReceived == HTTP_OK) << c.strName;
        if (fHead) {
            NormaliseHttpConnectionHeader(head.mapHeaders, head.nProto);
            EXPECT_EQ(head.nProto, nProto) << c.strName;
            EXPECT_EQ(head.strMethod, strMethod) << c.strName;
            EXPECT_EQ(head.strUri, strUri) << c.strName;
            EXPECT_EQ(head.mapHeaders, mapHeaders) << c.strName;
            EXPECT_EQ(c.strText.substr(head.nBodyStart, nRead - head.nBodyStart), strBody)
                << c.strName;
            EXPECT_FALSE(whole.TakeHead(head)) << c.strName;
        }
        // A byte at a time decides at the same byte.
        CHttpRequestFramer bytewise;
        std::string strIn;
        size_t nDecidedAt = 0;
        for (char ch : c.strText) {
            strIn.push_back(ch);
            if (bytewise.Scan(strIn, MAX_RPC_BODY_BYTES)) {
                nDecidedAt = strIn.size();
                break;
            }
        }
        EXPECT_EQ(nDecidedAt, c.fDecided ? nRead : 0) << c.strName;
        if (c.fDecided) {
            EXPECT_EQ(bytewise.RequestSize(), nRead) << c.strName;
        }
    }
}

// What a framer makes of one request: whether it decided, where, and the head it kept.
struct CFramed
{
    bool fDecided = false;
    size_t nSize = 0;
    bool fContinue = false;
    bool fHead = false;
    CHttpRequestHead head;
};

CFramed FrameOnce(CHttpRequestFramer& framer, const std::string& strText, size_t nMaxBody,
                  bool fBytewise)
{
    CFramed framed;
    framer.Reset();
    if (fBytewise) {
        std::string strIn;
        for (char ch : strText) {
            strIn.push_back(ch);
            if ((framed.fDecided = framer.Scan(strIn, nMaxBody)))
                break;
        }
    } else {
        framed.fDecided = framer.Scan(strText, nMaxBody);
    }
    framed.fContinue = framer.AwaitsContinue();
    if (framed.fDecided)
        framed.nSize = framer.RequestSize();
    framed.fHead = framer.TakeHead(framed.head);
    return framed;
}

TEST(RpcProtocolTest, FramerReadsARepeatedHeadAsAFreshFramerWould)
{
    const std::string strAuth = "Authorization: Basic YmVuY2g6cGFzc3dvcmQ=\r\n";
    const std::string strHead = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\n" + strAuth;
    const std::vector<std::pair<std::string, size_t>> vRequests = {
        {strHead + "Content-Length: 2\r\n\r\n{}", MAX_RPC_BODY_BYTES},
        // The same head: the next request begun behind it, or its body not all in.
        {strHead + "Content-Length: 2\r\n\r\n{}POST / HTTP/1.1\r\n", MAX_RPC_BODY_BYTES},
        {strHead + "Content-Length: 2\r\n\r\n{", MAX_RPC_BODY_BYTES},
        // One byte of the credentials other, a header more, another length or line ending.
        {"POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic YmVuY2g6cGFzc3dvcmR=\r\n"
         "Content-Length: 2\r\n\r\n{}",
         MAX_RPC_BODY_BYTES},
        {strHead + "Connection: close\r\nContent-Length: 2\r\n\r\n{}", MAX_RPC_BODY_BYTES},
        {strHead + "Content-Length: 3\r\n\r\n{} ", MAX_RPC_BODY_BYTES},
        {"POST / HTTP/1.1\nContent-Length: 2\n\n{}", MAX_RPC_BODY_BYTES},
        // The same head under a body bound it goes over.
        {strHead + "Content-Length: 2\r\n\r\n{}", 1},
        {strHead + "Expect: 100-continue\r\nContent-Length: 2\r\n\r\n", MAX_RPC_BODY_BYTES},
        {"POST / HTTP/1.0\r\nConnection: Keep-Alive\r\nContent-Length: 0\r\n\r\n",
         MAX_RPC_BODY_BYTES},
        {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", MAX_RPC_BODY_BYTES},
        {"POST  / HTTP/1.1\r\nHost: x\r\n\r\n", MAX_RPC_BODY_BYTES},
        {strHead.substr(0, 20), MAX_RPC_BODY_BYTES},
        // A head longer than a framer keeps.
        {strHead + "X: " + std::string(5000, 'x') + "\r\nContent-Length: 2\r\n\r\n{}",
         MAX_RPC_BODY_BYTES},
    };
    // Every request after every other on one framer, whole and a byte at a time, as a framer
    // that framed nothing before reads it.
    for (const bool fBytewise : {false, true}) {
        for (const auto& [strBefore, nMaxBefore] : vRequests) {
            for (const auto& [strText, nMaxBody] : vRequests) {
                SCOPED_TRACE(testing::Message() << "after: " << strBefore << "\nthen: " << strText
                                                << "\nbytewise: " << fBytewise);
                CHttpRequestFramer fresh;
                const CFramed expected = FrameOnce(fresh, strText, nMaxBody, fBytewise);
                CHttpRequestFramer framer;
                (void)FrameOnce(framer, strBefore, nMaxBefore, fBytewise);
                for (int nTimes = 0; nTimes < 2; nTimes++) {
                    const CFramed framed = FrameOnce(framer, strText, nMaxBody, fBytewise);
                    EXPECT_EQ(framed.fDecided, expected.fDecided);
                    EXPECT_EQ(framed.nSize, expected.nSize);
                    EXPECT_EQ(framed.fContinue, expected.fContinue);
                    ASSERT_EQ(framed.fHead, expected.fHead);
                    EXPECT_EQ(framed.head.nProto, expected.head.nProto);
                    EXPECT_EQ(framed.head.strMethod, expected.head.strMethod);
                    EXPECT_EQ(framed.head.strUri, expected.head.strUri);
                    EXPECT_EQ(framed.head.mapHeaders, expected.head.mapHeaders);
                    EXPECT_EQ(framed.head.nBodyStart, expected.head.nBodyStart);
                }
            }
        }
    }
}

// A kept connection's client sends the same head with every call: the framer hands its kept head
// itself, under the number it gave those bytes, and gives any other head it keeps a new number.
TEST(RpcProtocolTest, FramerHandsARepeatedHeadUncopiedUnderItsNumber)
{
    const std::string strAuth = "Authorization: Basic YmVuY2g6cGFzc3dvcmQ=\r\n";
    const std::string strHead = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\n" + strAuth;
    // One letter of the credentials other: the same length.
    const std::string strOther =
        "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        "Authorization: Basic YmVuY2g6cGFzc3dvcmR=\r\n";
    enum class Number
    {
        New,   // kept under a number no head had before
        Same,  // the number the last request's head had
        None,  // not kept
    };
    struct Step
    {
        std::string strText;
        bool fHead;
        bool fView;
        Number number;
    };
    const std::vector<Step> vSteps = {
        {strHead + "Content-Length: 2\r\n\r\n{}", true, false, Number::New},
        {strHead + "Content-Length: 2\r\n\r\n{}", true, true, Number::Same},
        {strHead + "Content-Length: 2\r\n\r\n[]", true, true, Number::Same},
        {strOther + "Content-Length: 2\r\n\r\n{}", true, false, Number::New},
        {strOther + "Content-Length: 2\r\n\r\n{}", true, true, Number::Same},
        {strHead + "Content-Length: 2\r\n\r\n{}", true, false, Number::New},
        // A refused request line leaves the kept head as it was.
        {"POST  / HTTP/1.1\r\n\r\n", false, false, Number::None},
        {strHead + "Content-Length: 2\r\n\r\n{}", true, true, Number::Same},
        {strHead + "X: " + std::string(5000, 'x') + "\r\nContent-Length: 2\r\n\r\n{}", true, false,
         Number::None},
        {strHead + "Content-Length: 2\r\n\r\n{}", true, false, Number::New},
        {strHead + "Expect: 100-continue\r\nContent-Length: 2\r\n\r\n{}", true, false, Number::New},
        {strHead + "Expect: 100-continue\r\nContent-Length: 2\r\n\r\n{}", true, true, Number::Same},
    };
    CHttpRequestFramer framer;
    std::vector<uint64_t> vNumbers;
    uint64_t nLast = 0;
    for (const bool fBytewise : {false, true}) {
        for (const Step& step : vSteps) {
            SCOPED_TRACE(testing::Message() << step.strText << "\nbytewise: " << fBytewise);
            // A head that comes in pieces is read line by line, and kept anew.
            const bool fView = step.fView && !fBytewise;
            const Number number =
                fBytewise && step.number == Number::Same ? Number::New : step.number;
            CHttpRequestFramer fresh;
            const CFramed expected = FrameOnce(fresh, step.strText, MAX_RPC_BODY_BYTES, fBytewise);
            ASSERT_EQ(expected.fHead, step.fHead);

            framer.Reset();
            bool fDecided = false;
            std::string strIn;
            for (size_t i = 0; i < step.strText.size() && !fDecided; i++) {
                strIn = fBytewise ? step.strText.substr(0, i + 1) : step.strText;
                fDecided = framer.Scan(strIn, MAX_RPC_BODY_BYTES);
                if (!fBytewise)
                    break;
            }
            ASSERT_TRUE(fDecided);
            EXPECT_EQ(framer.RequestSize(), expected.nSize);
            CHttpRequestHead headOwn;
            const CHttpRequestHead* pHead = framer.TakeHeadView(headOwn);
            ASSERT_EQ(pHead != nullptr, step.fHead);
            if (!pHead)
                continue;
            // The view, or the head moved out, reads as a fresh framer's head.
            EXPECT_EQ(pHead != &headOwn, fView);
            if (fView) {
                EXPECT_TRUE(headOwn.mapHeaders.empty());
            }
            EXPECT_EQ(pHead->nProto, expected.head.nProto);
            EXPECT_EQ(pHead->strMethod, expected.head.strMethod);
            EXPECT_EQ(pHead->strUri, expected.head.strUri);
            EXPECT_EQ(pHead->mapHeaders, expected.head.mapHeaders);
            EXPECT_EQ(pHead->nBodyStart, expected.head.nBodyStart);
            CHttpRequestHead headAgain;
            EXPECT_EQ(framer.TakeHeadView(headAgain), nullptr);
            EXPECT_FALSE(framer.TakeHead(headAgain));

            const uint64_t nNumber = pHead->nKeptHead;
            switch (number) {
                case Number::New:
                    EXPECT_NE(nNumber, 0u);
                    EXPECT_EQ(std::count(vNumbers.begin(), vNumbers.end(), nNumber), 0);
                    vNumbers.push_back(nNumber);
                    break;
                case Number::Same:
                    EXPECT_EQ(nNumber, nLast);
                    break;
                case Number::None:
                    EXPECT_EQ(nNumber, 0u);
                    break;
            }
            nLast = nNumber;
        }
    }
}
