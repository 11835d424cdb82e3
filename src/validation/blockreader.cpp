#include "validation/blockreader.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <ios>

#include "chain/blockfile.h"
#include "platform/fileenv.h"
#include "util/clientversion.h"
#include "util/logging.h"
#include "util/serialize.h"
#include "util/streams.h"

namespace {

// Most transactions fit the first read; a larger one is read again with twice the room, up to
// the largest block.
constexpr size_t FIRST_READ = 4096;
constexpr size_t LARGEST_READ = 20000000;
// Transactions kept for reading again, in serialized bytes.
constexpr size_t MAX_KEPT_BYTES = 8000000;

// Reads records straight out of a byte range that it does not own; past its end it raises, as
// the other streams do.
class CByteRangeStream : public CStreamBase
{
public:
    CByteRangeStream(const char* pbeginIn, size_t nSizeIn)
        : CStreamBase(SerTypeDisk, CLIENT_VERSION), pnext(pbeginIn), nLeft(nSizeIn)
    {
    }

    void read(char* pch, size_t n)
    {
        if (n > nLeft)
            throw std::ios_base::failure("CByteRangeStream::read() : end of data");
        if (n > 0)
            std::memcpy(pch, pnext, n);
        pnext += n;
        nLeft -= n;
    }
    [[nodiscard]] size_t Left() const { return nLeft; }

    template <typename T>
    CByteRangeStream& operator>>(T& obj)
    {
        ::Unserialize(*this, obj);
        return *this;
    }

private:
    const char* pnext;
    size_t nLeft;
};

}  // namespace

CBlockFileReader::~CBlockFileReader()
{
    for (const auto& entry : mapFiles)
        (void)GetFileEnv().CloseFile(entry.second);  // read-only: nothing to lose
}

FILE* CBlockFileReader::File(uint32_t nFile)
{
    const auto it = mapFiles.find(nFile);
    if (it != mapFiles.end())
        return it->second;
    FILE* file = OpenBlockFile(nFile, 0, "rb");
    if (!file)
        return nullptr;
    // Each read fetches exactly what it asks for into the reader's own buffer.
    std::setvbuf(file, nullptr, _IONBF, 0);
    mapFiles.emplace(nFile, file);
    return file;
}

bool CBlockFileReader::ReadTx(CTransaction& tx, const CDiskTxPos& pos)
{
    const std::pair<uint32_t, uint32_t> key(pos.nFile, pos.nTxPos);
    const auto itKept = mapKept.find(key);
    if (itKept != mapKept.end()) {
        tx = itKept->second;
        return true;
    }
    FILE* file = File(pos.nFile);
    if (!file)
        return ReportError("CTransaction::ReadFromDisk() : OpenBlockFile failed");
    for (size_t nWant = FIRST_READ;; nWant = std::min(nWant * 2, LARGEST_READ)) {
        if (std::fseek(file, static_cast<long>(pos.nTxPos), SEEK_SET) != 0)
            return ReportError("CTransaction::ReadFromDisk() : fseek failed");
        if (vchBuffer.size() < nWant)
            vchBuffer.resize(nWant);
        const size_t nGot = std::fread(vchBuffer.data(), 1, nWant, file);
        try {
            CByteRangeStream ss(vchBuffer.data(), nGot);
            ss >> tx;
            const size_t nSize = nGot - ss.Left();
            if (nKeptBytes + nSize <= MAX_KEPT_BYTES) {
                mapKept.emplace(key, tx);
                nKeptBytes += nSize;
            }
            return true;
        } catch (const std::exception&) {
            // Cut off by the read: the file has more, so read more.
            if (nGot < nWant || nWant == LARGEST_READ)
                return ReportError("%s() : deserialize or I/O error",
                                   "bool CTransaction::ReadFromDisk(CDiskTxPos, FILE**)");
        }
    }
}
