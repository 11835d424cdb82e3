// The JSON reader on arbitrary text, as the server reads request bodies and the client replies
// and arguments. What it takes, the writers write back, and reading that back gives the same
// text: order, repeated names and the eight-decimal reals survive. What it refuses leaves the
// value as it was. A request the server's plain reader takes, the JSON reader reads the same.
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "rpc/jsontext.h"
#include "rpc/rpcprotocol.h"

FUZZ_SETUP()

namespace {

unsigned int Depth(const CJsonValue& value)
{
    unsigned int nDeepest = 0;
    if (value.type() == array_type) {
        for (const CJsonValue& element : value.get_array())
            nDeepest = std::max(nDeepest, Depth(element));
        return nDeepest + 1;
    }
    if (value.type() == obj_type) {
        for (const JsonMember& member : value.get_obj())
            nDeepest = std::max(nDeepest, Depth(member.second));
        return nDeepest + 1;
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string strText(reinterpret_cast<const char*>(data), size);
    JsonRpcRequest plain;
    if (plain.LoadFromPlainText(strText)) {
        CJsonValue read;
        FUZZ_CHECK(ReadJson(strText, read));
        JsonRpcRequest request;
        request.LoadFromJson(read);
        FUZZ_CHECK(request.method == plain.method);
        FUZZ_CHECK(WriteJson(request.id) == WriteJson(plain.id));
        FUZZ_CHECK(request.params.empty() && plain.params.empty());
    }

    JsonReadLimits limits;
    limits.nMaxDepth = 32;
    CJsonValue value("before");
    if (!ReadJson(strText, value, limits)) {
        FUZZ_CHECK(value.type() == str_type && value.get_str() == "before");
        return 0;
    }
    FUZZ_CHECK(Depth(value) <= limits.nMaxDepth);

    const std::string strCompact = WriteJson(value);
    CJsonValue again;
    FUZZ_CHECK(ReadJson(strCompact, again));
    FUZZ_CHECK(WriteJson(again) == strCompact);

    CJsonValue pretty;
    FUZZ_CHECK(ReadJson(WriteJsonPretty(value), pretty));
    FUZZ_CHECK(WriteJson(pretty) == strCompact);

    // A request object either loads or fails with its own error object.
    if (value.type() == obj_type) {
        JsonRpcRequest request;
        try {
            request.LoadFromJson(value);
        } catch (const CRpcErrorObject& e) {
            FUZZ_CHECK(e.Code() == -32600);
        }
    }
    return 0;
}
