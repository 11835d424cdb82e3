// The RPC wire format: HTTP/1.x requests and replies over a character stream, and the JSON-RPC
// request, reply and error objects. Free functions without state of their own: any thread may
// call them on streams and values it owns.
#pragma once

#include "rpc/jsonvalue.h"

#include <cstddef>
#include <cstdint>
#include <istream>
#include <map>
#include <ostream>
#include <string>

enum HttpStatusCode : int
{
    HTTP_OK = 200,
    HTTP_BAD_REQUEST = 400,
    HTTP_UNAUTHORIZED = 401,
    HTTP_FORBIDDEN = 403,
    HTTP_NOT_FOUND = 404,
    HTTP_INTERNAL_SERVER_ERROR = 500,
};

// The numbers that travel in the "code" member of an error object.
enum class RpcErrorCode : int
{
    JsonParseFailed = -32700,
    RequestMalformed = -32600,
    NoSuchMethod = -32601,
    HandlerFailed = -1,
    SafeModeRefused = -2,
    WrongTypeOrValue = -3,
    WalletFailure = -4,
    ItemInvalidOrAbsent = -5,
    FundsInsufficient = -6,
    MemoryExhausted = -7,
    ParameterInvalid = -8,
    NoPeers = -9,
    ChainDownloading = -10,
    AccountNameInvalid = -11,
    KeyPoolEmpty = -12,
    WalletLocked = -13,
    PassphraseWrong = -14,
    EncryptionStateWrong = -15,
    EncryptionFailed = -16,
    ServerNotRunning = -18,
    DatabaseFailure = -20,
    DecodeOrRejectFailed = -22,
    PeerEntryConflict = -23,
    PeerEntryMissing = -24,
};

// Header names lower-cased, values as sent; a repeated name keeps its last value.
using HttpHeaderMap = std::map<std::string, std::string>;

// The largest request body the server reads.
constexpr size_t MAX_RPC_BODY_BYTES = 33554432;
// Bounds on what is read before the body, so a peer that has not yet authenticated cannot make
// the server hold unbounded text: one line (request line or header line) and the header count.
constexpr size_t MAX_HTTP_LINE_BYTES = 8192;
constexpr size_t MAX_HTTP_HEADER_LINES = 100;

// The thrown form of an RPC error: an object {"code": int, "message": str}. Deliberately not a
// std::exception, so handlers' plain failures and their RPC errors are caught apart.
class CRpcErrorObject
{
public:
    explicit CRpcErrorObject(CJsonValue valueIn) : value(std::move(valueIn)) {}
    [[nodiscard]] const CJsonValue& Get() const { return value; }
    operator const CJsonValue&() const { return value; }
    // The integer of the first "code" member (throws the type error when there is none).
    [[nodiscard]] int64_t Code() const { return FindJsonMember(value, "code").get_int64(); }
    [[nodiscard]] std::string Message() const;

private:
    CJsonValue value;
};

// {"code": code, "message": message}, code stored as a 64-bit integer.
[[nodiscard]] CRpcErrorObject MakeRpcErrorObject(int nCode, const std::string& strMessage);
[[nodiscard]] CRpcErrorObject MakeRpcErrorObject(RpcErrorCode code, const std::string& strMessage);

// "%a, %d %b %Y %H:%M:%S +0000" of the current time, English names; the text is the calling
// thread's until its next call.
[[nodiscard]] const std::string& FormatRfc1123Date();

// The client's POST to "/": fixed headers, then the extra ones in name order, then the body.
[[nodiscard]] std::string MakeHttpPostRequest(const std::string& strBody,
                                              const std::map<std::string, std::string>& mapExtra);

// The full reply. 401 always yields the fixed authorization page (no body, no Connection header).
[[nodiscard]] std::string MakeHttpResponse(int nStatus, const std::string& strBody,
                                           bool fKeepAlive);

// MakeHttpResponse's 200 reply around SerializeRpcReplyText's body, written in one piece.
[[nodiscard]] std::string MakeRpcResultHttpResponse(const std::string& strResultJson,
                                                    const CJsonValue& id, bool fKeepAlive);

// Reads the request line: "GET" or "POST", a URI starting with "/", the protocol minor version
// after "HTTP/1." (0 without one). False for anything else; *pfTooLong (when given) tells a line
// longer than MAX_HTTP_LINE_BYTES apart.
[[nodiscard]] bool ParseHttpRequestLine(std::istream& stream, int& nProto, std::string& strMethod,
                                        std::string& strUri, bool* pfTooLong = nullptr);

// Reads the status line; returns its status number, 500 for a line of fewer than two words.
[[nodiscard]] int ParseHttpStatusLine(std::istream& stream, int& nProto);

// Reads header lines up to an empty line or the end of the stream; returns the last
// "content-length" read as a decimal number (0 without one). *pfOverLimit (when given) is set
// when a line or the count went over its bound: reading stopped there.
int64_t ParseHttpHeaderLines(std::istream& stream, HttpHeaderMap& mapHeaders,
                             bool* pfOverLimit = nullptr);

// Reads the headers and the body after the first line. 200 when the body was read; 500 (body
// empty) when its length is negative, above nMaxBody or the stream ended first; 400 (body empty)
// when the header block went over its bounds. Normalises "connection" to "close" or
// "keep-alive".
int ReceiveHttpMessage(std::istream& stream, HttpHeaderMap& mapHeaders, std::string& strBody,
                       int nProto, size_t nMaxBody);

// Sets "connection" to "close" or "keep-alive", as the protocol version implies unless the
// client said which.
void NormaliseHttpConnectionHeader(HttpHeaderMap& mapHeaders, int nProto);
// Whether the connection stays open after the reply: "connection" as NormaliseHttpConnectionHeader
// would leave it is not "close". The map as read or as normalised, left as it is.
[[nodiscard]] bool HttpConnectionKeptAlive(const HttpHeaderMap& mapHeaders, int nProto);

// Empties the map, its entries wiped and kept by the calling thread for the headers it reads
// next: a server's thread reads a request's headers without allocating.
void RecycleHttpHeaders(HttpHeaderMap& mapHeaders);
// RecycleHttpHeaders on the map however the scope ends: its values may hold a credential.
struct CHttpHeadersRecycle
{
    HttpHeaderMap& map;
    ~CHttpHeadersRecycle() { RecycleHttpHeaders(map); }
};

// A request's line and headers as the readers above read them, and where its body begins.
struct CHttpRequestHead
{
    int nProto = 0;
    std::string strMethod;
    std::string strUri;
    HttpHeaderMap mapHeaders;
    size_t nBodyStart = 0;
    // Nonzero when the framer that read the head keeps its bytes: the number it gave them, which
    // it gives no other head it keeps.
    uint64_t nKeptHead = 0;
};

// Finds where one request ends in the bytes received so far, by the bounds and rules of the
// readers above, so that a request is parsed once all of it is in. Each call looks only at bytes
// the last one had not seen.
class CHttpRequestFramer
{
public:
    CHttpRequestFramer() = default;
    CHttpRequestFramer(const CHttpRequestFramer&) = delete;
    CHttpRequestFramer& operator=(const CHttpRequestFramer&) = delete;
    ~CHttpRequestFramer();

    // Starts on the next request. The last head read whole stays kept: a kept connection's
    // client sends the same head with every call, and a request that begins with the same bytes
    // is framed and read as that head was, without reading its lines again.
    void Reset();

    // True when the request's bytes are all in, or when no later byte can change what becomes
    // of it (a line over its bound, a request line the parser refuses, a body length it will not
    // read); RequestSize() then tells how many bytes of strBuffer are the request.
    [[nodiscard]] bool Scan(const std::string& strBuffer, size_t nMaxBody);
    [[nodiscard]] size_t RequestSize() const { return nRequestSize; }
    // The headers are in, an HTTP/1.1 client asked for "100-continue" and its body is due.
    [[nodiscard]] bool AwaitsContinue() const { return fExpectContinue && stage == Stage::Body; }
    // After a Scan that found the whole request within every bound: its head as read while
    // framing ("connection" not yet normalised), so that it need not be read again; moved out.
    // False for a request decided otherwise.
    [[nodiscard]] bool TakeHead(CHttpRequestHead& headRet);
    // The same head without copying it: the kept head itself when the request began with its
    // bytes (valid until the next Scan or the framer's end), else TakeHead's into headRet. Null
    // where TakeHead would be false.
    [[nodiscard]] const CHttpRequestHead* TakeHeadView(CHttpRequestHead& headRet);

private:
    enum class Stage
    {
        RequestLine,
        Headers,
        Body,
        Done,
    };

    bool EndLine(const std::string& strBuffer, size_t nLineFeed, size_t nMaxBody);
    bool Finish(size_t nSize);
    // At a request's first byte: true when the buffer begins with the kept head's bytes, whose
    // reading is then taken as this request's.
    bool TakeKeptHead(const std::string& strBuffer, size_t nMaxBody);
    void KeepHead(const std::string& strBuffer, size_t nMaxBody);
    void ForgetKeptHead();

    Stage stage = Stage::RequestLine;
    size_t nScanned = 0;
    size_t nLineStart = 0;
    size_t nHeaderLines = 0;
    size_t nRequestSize = 0;
    int nProto = 0;
    // The last "content-length" header's value so far.
    int64_t nContentLength = 0;
    bool fExpectContinue = false;
    // The head was read within its bounds and the body's length is one that will be read.
    bool fHeadKept = false;
    // The head is the kept one, which head does not copy until TakeHead asks for it.
    bool fHeadFromKept = false;
    CHttpRequestHead head;

    // The last head read whole within its bounds: its bytes (with the empty line that ends
    // it), what was read from them, and the body bound they were read under. Its values may
    // hold a credential: wiped when replaced and with the framer.
    std::string strKeptHead;
    CHttpRequestHead keptHead;
    int64_t nKeptContentLength = 0;
    bool fKeptExpectContinue = false;
    size_t nKeptHeaderLines = 0;
    size_t nKeptMaxBody = 0;
    // Raised whenever a head is kept or forgotten: the kept head's number.
    uint64_t nKeptHeads = 0;
};

// The interim reply to a client that waits for it before sending its body.
constexpr const char* HTTP_CONTINUE_REPLY = "HTTP/1.1 100 Continue\r\n\r\n";

// {"method":..,"params":..,"id":..} and a line feed.
[[nodiscard]] std::string SerializeRpcRequest(const std::string& strMethod, const JsonArray& params,
                                              const CJsonValue& id);
// {"result":..,"error":..,"id":..}; the result is null whenever the error is not.
[[nodiscard]] CJsonValue MakeRpcReplyObject(const CJsonValue& result, const CJsonValue& error,
                                            const CJsonValue& id);
// The reply object written compactly, and a line feed.
[[nodiscard]] std::string SerializeRpcReply(const CJsonValue& result, const CJsonValue& error,
                                            const CJsonValue& id);
// The same text for a result without error, from the result as WriteJson wrote it.
[[nodiscard]] std::string SerializeRpcReplyText(const std::string& strResultJson,
                                                const CJsonValue& id);

// One JSON-RPC request as the server reads it.
class JsonRpcRequest
{
public:
    CJsonValue id;
    std::string method;
    JsonArray params;

    // Fills the request from a request object; throws a -32600 CRpcErrorObject when it is not
    // one. The id is taken first, so the error reply can carry it.
    void LoadFromJson(const CJsonValue& valRequest);

    // The same request, read straight from a short body that is one object of plain members: a
    // method, texts of printable ASCII without escapes, whole numbers, true, false, null, and
    // parameters null or empty, no name given twice. False, the request untouched, for any other
    // body: the JSON reader and LoadFromJson then read it, and give its errors.
    [[nodiscard]] bool LoadFromPlainText(const std::string& strBody);
};

// The HTTP status for an error code: 400 for -32600, 404 for -32601, else 500.
[[nodiscard]] int HttpStatusForRpcError(int64_t nCode);

// A complete error reply ("Connection: close").
[[nodiscard]] std::string MakeRpcErrorResponse(const CJsonValue& objError, const CJsonValue& id);
// Writes MakeRpcErrorResponse and flushes.
void WriteRpcErrorResponse(std::ostream& stream, const CJsonValue& objError, const CJsonValue& id);
