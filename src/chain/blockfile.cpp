#include "chain/blockfile.h"

#include "chain/blockindex.h"
#include "chain/blocktree.h"
#include "chain/bytewriter.h"
#include "chain/chainparams.h"
#include "chain/pow.h"
#include "chain/txdb.h"
#include "platform/fileenv.h"
#include "testonly/testresets.h"
#include "util/clientversion.h"
#include "util/datadir.h"
#include "util/format.h"
#include "util/logging.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

// Where appends go; starts at 1 in every process and only grows.
std::atomic<uint32_t> nCurrentBlockFile{1};

constexpr size_t BYTE_VECTOR_PIECE = 5000000;

// Reads the block with one read of the length its record gives and decodes it from memory,
// instead of one read per field. The bytes are those the file stream would read from nBlockPos,
// so the result is the same; whenever the length is of no use (damaged, beyond the end of the
// file) or the bytes do not decode, it gives up with the file back at nBlockPos and block reset.
bool ReadBlockInOnePiece(FILE* file, uint32_t nBlockPos, CBlock& block)
{
    if (nBlockPos < BLOCK_RECORD_PREFIX_SIZE)
        return false;
    bool fRead = false;
    unsigned char length[4];
    if (std::fseek(file, static_cast<long>(nBlockPos - 4), SEEK_SET) == 0 &&
        std::fread(length, 1, sizeof(length), file) == sizeof(length) &&
        std::fseek(file, 0, SEEK_END) == 0) {
        const uint32_t nLength = length[0] | static_cast<uint32_t>(length[1]) << 8 |
                                 static_cast<uint32_t>(length[2]) << 16 |
                                 static_cast<uint32_t>(length[3]) << 24;
        const long nFileSize = std::ftell(file);
        if (nLength >= 80 && nLength <= MAX_SIZE && nFileSize >= 0 &&
            static_cast<uint64_t>(nBlockPos) + nLength <= static_cast<uint64_t>(nFileSize) &&
            std::fseek(file, static_cast<long>(nBlockPos), SEEK_SET) == 0) {
            std::vector<char> vch(nLength);
            if (std::fread(vch.data(), 1, nLength, file) == nLength) {
                CDataStream ss(vch.begin(), vch.end(), SerTypeDisk, CLIENT_VERSION);
                try {
                    ss >> block;
                    fRead = true;
                } catch (const std::exception&) {
                    block.SetNull();
                }
            }
        }
    }
    if (!fRead)
        std::fseek(file, static_cast<long>(nBlockPos), SEEK_SET);
    return fRead;
}

}  // namespace

boost::filesystem::path BlockFilePath(uint32_t nFile)
{
    // Made for every block written or served: a plain buffer, not a formatting stream.
    char szName[32];
    std::snprintf(szName, sizeof(szName), "blk%04u.dat", static_cast<unsigned int>(nFile));
    return ResolveDataDir(true) / szName;
}

FILE* OpenBlockFile(uint32_t nFile, uint32_t nBlockPos, const char* pszMode)
{
    if (nFile == 0 || nFile == CDiskTxPos::NULL_FILE)
        return nullptr;
    FILE* file = GetFileEnv().OpenFile(BlockFilePath(nFile).string().c_str(), pszMode, 0644);
    if (!file)
        return nullptr;
    if (nBlockPos != 0 && !std::strchr(pszMode, 'a') && !std::strchr(pszMode, 'w')) {
        if (std::fseek(file, static_cast<long>(nBlockPos), SEEK_SET) != 0) {
            std::fclose(file);
            return nullptr;
        }
    }
    return file;
}

FILE* AppendBlockFile(uint32_t& nFileRet)
{
    nFileRet = 0;
    for (;;) {
        const uint32_t nFile = nCurrentBlockFile.load();
        FILE* file = OpenBlockFile(nFile, 0, "ab");
        if (!file)
            return nullptr;
        if (std::fseek(file, 0, SEEK_END) != 0) {
            std::fclose(file);
            return nullptr;
        }
        const long nLength = std::ftell(file);
        if (nLength >= 0 && static_cast<uint64_t>(nLength) < MAX_BLOCKFILE_SIZE) {
            nFileRet = nFile;
            return file;
        }
        std::fclose(file);
        if (nLength < 0)
            return nullptr;
        uint32_t nExpected = nFile;
        nCurrentBlockFile.compare_exchange_strong(nExpected, nFile + 1);
    }
}

uint32_t CurrentBlockFile()
{
    return nCurrentBlockFile.load();
}

void RemoveBlockFiles()
{
    for (uint32_t nFile = 1;; nFile++) {
        if (!GetFileEnv().RemoveFile(BlockFilePath(nFile).string().c_str()))
            break;
    }
    nCurrentBlockFile = 1;
}

void ResetBlockFileNumberForTests()
{
    nCurrentBlockFile = 1;
}

uint32_t BlockSerializedSize(const CBlock& block)
{
    uint64_t nSize = 80 + GetSizeOfCompactSize(block.vtx.size());
    for (const CTransaction& tx : block.vtx) {
        nSize += tx.SerializedSize();
    }
    nSize += GetSizeOfCompactSize(block.vchBlockSig.size()) + block.vchBlockSig.size();
    return static_cast<uint32_t>(nSize);
}

bool WriteBlockToDisk(const CBlock& block, uint32_t& nFileRet, uint32_t& nBlockPosRet)
{
    CAutoFile fileout(AppendBlockFile(nFileRet), SerTypeDisk, CLIENT_VERSION);
    if (fileout.IsNull())
        return ReportError("CBlock::WriteToDisk() : AppendBlockFile failed");

    // The record is built in memory and written with one call rather than one per field.
    const uint32_t nSize = BlockSerializedSize(block);
    std::string strRecord;
    strRecord.reserve(BLOCK_RECORD_PREFIX_SIZE + nSize);
    CStringWriter record(strRecord, SerTypeDisk, CLIENT_VERSION);
    record.write(reinterpret_cast<const char*>(GetCurrentParams().MessageStart()), 4);
    record << nSize;

    const long nRecordPos = std::ftell(fileout.Get());
    if (nRecordPos < 0)
        return ReportError("CBlock::WriteToDisk() : ftell failed");
    nBlockPosRet = static_cast<uint32_t>(nRecordPos) + BLOCK_RECORD_PREFIX_SIZE;

    record << block;
    fileout.write(strRecord.data(), strRecord.size());

    // Buffered bytes that cannot be written mean the block is not stored: the caller must not
    // index it.
    if (std::fflush(fileout.Get()) != 0)
        return ReportError("CBlock::WriteToDisk() : write failed");
    if (!IsCatchingUp() || (nBestHeight + 1) % 500 == 0) {
        if (!FlushFileToDisk(fileout.Get()))
            return ReportError("CBlock::WriteToDisk() : flush to disk failed");
    }
    return true;
}

bool ReadBlockFromDisk(CBlock& block, uint32_t nFile, uint32_t nBlockPos, bool fReadTransactions)
{
    block.SetNull();
    const int nType = fReadTransactions ? SerTypeDisk : (SerTypeDisk | SerTypeHeaderOnly);
    // A whole block is read in one piece, without a stream buffer: a buffered seek also read the
    // buffer's worth of bytes around its target, and serving a peer reads block after block.
    FILE* file = OpenBlockFile(nFile, fReadTransactions ? 0 : nBlockPos, "rb");
    bool fRead = false;
    if (file && fReadTransactions &&
        (std::setvbuf(file, nullptr, _IONBF, 0) != 0 ||
         (!(fRead = ReadBlockInOnePiece(file, nBlockPos, block)) &&
          std::fseek(file, static_cast<long>(nBlockPos), SEEK_SET) != 0))) {
        std::fclose(file);
        file = nullptr;
    }
    CAutoFile filein(file, nType, CLIENT_VERSION);
    if (filein.IsNull())
        return ReportError("CBlock::ReadFromDisk() : OpenBlockFile failed");
    try {
        if (!fRead)
            filein >> block;
    } catch (const std::exception&) {
        return ReportError("%s() : deserialize or I/O error",
                           "bool CBlock::ReadFromDisk(unsigned int, unsigned int, bool)");
    }
    // The genesis block is the chain's fixed anchor: its nonce was never searched for.
    if (fReadTransactions && !block.IsStakeBlock() &&
        block.GetHash() != GetCurrentParams().HashGenesisBlock() &&
        !CheckProofOfWork(block.GetHash(), block.nBits)) {
        return ReportError("CBlock::ReadFromDisk() : errors in block header");
    }
    return true;
}

bool ReadBlockFromDisk(CBlock& block, const CBlockIndexEntry* pentry, bool fReadTransactions)
{
    if (!fReadTransactions) {
        block = pentry->GetBlockHeader();
        return true;
    }
    if (!ReadBlockFromDisk(block, pentry->nFile, pentry->nBlockPos, true))
        return false;
    if (block.GetHash() != pentry->GetBlockHash())
        return ReportError("CBlock::ReadFromDisk() : GetHash() doesn't match index");
    return true;
}

namespace {

// The transaction at pos out of its open block file, left positioned after it.
bool ReadTxFromFile(CAutoFile& filein, const CDiskTxPos& pos, CTransaction& tx)
{
    if (std::fseek(filein.Get(), static_cast<long>(pos.nTxPos), SEEK_SET) != 0)
        return ReportError("CTransaction::ReadFromDisk() : fseek failed");
    try {
        filein >> tx;
    } catch (const std::exception&) {
        return ReportError("%s() : deserialize or I/O error",
                           "bool CTransaction::ReadFromDisk(CDiskTxPos, FILE**)");
    }
    return true;
}

}  // namespace

bool ReadTxFromDisk(CTransaction& tx, const CDiskTxPos& pos, FILE** pfileRet)
{
    CAutoFile filein(OpenBlockFile(pos.nFile, 0, pfileRet ? "rb+" : "rb"), SerTypeDisk,
                     CLIENT_VERSION);
    if (filein.IsNull())
        return ReportError("CTransaction::ReadFromDisk() : OpenBlockFile failed");
    if (!ReadTxFromFile(filein, pos, tx))
        return false;
    if (pfileRet) {
        if (std::fseek(filein.Get(), static_cast<long>(pos.nTxPos), SEEK_SET) != 0)
            return ReportError("CTransaction::ReadFromDisk() : second fseek failed");
        *pfileRet = filein.Release();
    }
    return true;
}

bool ReadTxWithBlockHeader(CTransaction& tx, const CDiskTxPos& pos, CBlock& headerRet,
                           bool& fHeaderRet)
{
    fHeaderRet = false;
    headerRet.SetNull();
    CAutoFile headerin(OpenBlockFile(pos.nFile, 0, "rb"), SerTypeDisk | SerTypeHeaderOnly,
                       CLIENT_VERSION);
    if (headerin.IsNull())
        return ReportError("CTransaction::ReadFromDisk() : OpenBlockFile failed");
    // The header first: the transaction lies after it, most often within what that read
    // buffered, so reading it needs no second trip to the file. A header that does not read is
    // reported only once the transaction has.
    bool fSeekFailed = false;
    if (std::fseek(headerin.Get(), static_cast<long>(pos.nBlockPos), SEEK_SET) != 0) {
        fSeekFailed = true;
    } else {
        try {
            headerin >> headerRet;
            fHeaderRet = true;
        } catch (const std::exception&) {
        }
    }
    CAutoFile filein(headerin.Release(), SerTypeDisk, CLIENT_VERSION);
    if (!ReadTxFromFile(filein, pos, tx)) {
        fHeaderRet = false;
        headerRet.SetNull();
        return false;
    }
    if (fSeekFailed)
        (void)ReportError("CBlock::ReadFromDisk() : OpenBlockFile failed");
    else if (!fHeaderRet)
        (void)ReportError("%s() : deserialize or I/O error",
                          "bool CBlock::ReadFromDisk(unsigned int, unsigned int, bool)");
    return true;
}

bool ReadTxFromDisk(CTransaction& tx, CTxDB& txdb, const uint256& hash, CTxIndexRecord& txindexRet)
{
    tx.SetNull();
    if (!txdb.ReadTxIndex(hash, txindexRet))
        return false;
    return ReadTxFromDisk(tx, txindexRet.pos);
}

bool ReadTxFromDisk(CTransaction& tx, CTxDB& txdb, const COutPoint& prevout,
                    CTxIndexRecord& txindexRet)
{
    if (!ReadTxFromDisk(tx, txdb, prevout.hash, txindexRet))
        return false;
    if (prevout.n >= tx.vout.size()) {
        tx.SetNull();
        return false;
    }
    return true;
}

bool ReadTxFromDisk(CTransaction& tx, CTxDB& txdb, const COutPoint& prevout)
{
    CTxIndexRecord txindex;
    return ReadTxFromDisk(tx, txdb, prevout, txindex);
}

bool ReadTxFromDisk(CTransaction& tx, const COutPoint& prevout)
{
    CTxDB txdb("r");
    CTxIndexRecord txindex;
    return ReadTxFromDisk(tx, txdb, prevout, txindex);
}

void ReadByteVectorFromFile(CAutoFile& file, std::vector<unsigned char>& vch)
{
    const uint64_t nLength = ReadCompactSize(file);
    vch.clear();
    uint64_t nDone = 0;
    while (nDone < nLength) {
        const size_t nPiece =
            static_cast<size_t>(std::min<uint64_t>(nLength - nDone, BYTE_VECTOR_PIECE));
        vch.resize(static_cast<size_t>(nDone) + nPiece);
        file.read(reinterpret_cast<char*>(vch.data() + nDone), nPiece);
        nDone += nPiece;
    }
}

void WriteByteVectorToFile(CAutoFile& file, const std::vector<unsigned char>& vch)
{
    WriteCompactSize(file, vch.size());
    if (!vch.empty())
        file.write(reinterpret_cast<const char*>(vch.data()), vch.size());
}
