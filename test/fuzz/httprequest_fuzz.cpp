// The server's request reader on arbitrary bytes, read as one keep-alive connection: request
// line, headers and body, again and again until a line is refused. Whatever arrives, every
// bound holds and the headers come out in their normal form; the credential check and the
// client's status-line reader take the same bytes without fault.
#include <cctype>
#include <cstdint>
#include <sstream>
#include <string>

#include "fuzz_check.h"
#include "rpc/rpcprotocol.h"
#include "rpc/rpcserver.h"

FUZZ_SETUP()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string strInput(reinterpret_cast<const char*>(data), size);
    constexpr size_t nMaxBody = 4096;
    std::istringstream stream(strInput);
    for (int nRequest = 0; nRequest < 64; nRequest++) {
        int nProto = -7;
        std::string strMethod;
        std::string strUri;
        bool fTooLong = false;
        if (!ParseHttpRequestLine(stream, nProto, strMethod, strUri, &fTooLong))
            break;
        FUZZ_CHECK(!fTooLong);
        FUZZ_CHECK(strMethod == "GET" || strMethod == "POST");
        FUZZ_CHECK(!strUri.empty() && strUri[0] == '/');
        FUZZ_CHECK(strUri.size() <= MAX_HTTP_LINE_BYTES);
        FUZZ_CHECK(nProto != -7);

        HttpHeaderMap mapHeaders;
        std::string strBody;
        const int nStatus = ReceiveHttpMessage(stream, mapHeaders, strBody, nProto, nMaxBody);
        FUZZ_CHECK(nStatus == 200 || nStatus == 400 || nStatus == 500);
        FUZZ_CHECK(strBody.size() <= nMaxBody);
        FUZZ_CHECK(nStatus == 200 || strBody.empty());
        FUZZ_CHECK(mapHeaders.size() <= MAX_HTTP_HEADER_LINES + 1);
        for (const auto& [strName, strValue] : mapHeaders) {
            FUZZ_CHECK(strName.size() <= MAX_HTTP_LINE_BYTES &&
                       strValue.size() <= MAX_HTTP_LINE_BYTES);
            for (char c : strName)
                FUZZ_CHECK(!std::isupper(static_cast<unsigned char>(c)));
            FUZZ_CHECK(strValue.empty() ||
                       (!std::isspace(static_cast<unsigned char>(strValue[0])) &&
                        !std::isspace(static_cast<unsigned char>(strValue.back()))));
        }
        if (nStatus == 200) {
            const std::string& strConnection = mapHeaders["connection"];
            FUZZ_CHECK(strConnection == "close" || strConnection == "keep-alive");
        }
        (void)CheckHttpBasicAuth(mapHeaders, "user:password");
        if (nStatus != 200 || !stream.good())
            break;
    }

    std::istringstream status(strInput);
    int nProto = 0;
    (void)ParseHttpStatusLine(status, nProto);
    HttpHeaderMap mapHeaders;
    std::string strBody;
    (void)ReceiveHttpMessage(status, mapHeaders, strBody, nProto, nMaxBody);
    FUZZ_CHECK(strBody.size() <= nMaxBody);
    return 0;
}
