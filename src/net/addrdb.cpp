/*
 * Saves and loads the address manager and the ban map as checksummed binary files. A save starts a
 * stream with the network's message start, adds the payload, and WriteContainer closes it with the
 * hash and replaces the file. A load goes the other way: ReadContainer checks size and checksum on
 * the raw bytes, then the message start is compared, and only then is the payload parsed. The
 * failed step comes back as an enum value, which the calling class turns into its own log text.
 */
#include "net/addrdb.h"

#include <boost/filesystem/operations.hpp>

#include <cstring>
#include <string_view>
#include <vector>

#include "chain/chainparams.h"
#include "crypto/hash.h"
#include "platform/fileenv.h"
#include "platform/files.h"
#include "util/clientversion.h"
#include "util/datadir.h"
#include "util/logging.h"
#include "util/sync.h"
#include "util/time.h"

namespace {

constexpr size_t CHECKSUM_SIZE = 32;
// Far above any file the node writes (a full address manager is under 2 MB): a bigger file is
// refused before it is read into memory.
constexpr uint64_t MAX_NETWORK_FILE_SIZE = 256u * 1024 * 1024;
// Not key material, but the list of one's peers is nobody else's business.
constexpr mode_t NETWORK_FILE_MODE = 0600;

// One writer per file at a time: the replacement's temporary name is fixed.
CMutex csPeersFileWrite;
CMutex csBanListFileWrite;

// The stream every network file is made of: the message start, then the payload.
CDataStream NewContainer()
{
    CDataStream ss(SerTypeDisk, CLIENT_VERSION);
    ss.write(reinterpret_cast<const char*>(GetCurrentParams().MessageStart()), 4);
    return ss;
}

// Appends the checksum and replaces the file. strError names the failed step.
enum class WriteFault
{
    NONE,
    OPEN,
    IO,
    RENAME,
};
WriteFault WriteContainer(const boost::filesystem::path& path, CDataStream& ss,
                          std::string& strError)
{
    // Hashed before the checksum is appended, so the hash covers the message start and the payload
    // but not itself.
    const uint256 hash = DoubleSha256(ss.begin(), ss.end());
    ss.write(reinterpret_cast<const char*>(hash.begin()), CHECKSUM_SIZE);
    // The view borrows the stream's buffer, so ss must not change until the replacement is done.
    // It cannot be empty: the message start and the checksum alone make 36 bytes.
    const std::string_view data(&*ss.begin(), ss.size());
    if (ReplaceFileContents(path.string(), data, NETWORK_FILE_MODE, strError))
        return WriteFault::NONE;
    // The failed step is known only from how the error text begins, so these prefixes must match
    // the wording of ReplaceFileContents; a text that matches none of them counts as an I/O error.
    if (strError.rfind("cannot create", 0) == 0 || strError.rfind("cannot remove", 0) == 0)
        return WriteFault::OPEN;
    if (strError.rfind("cannot rename", 0) == 0)
        return WriteFault::RENAME;
    return WriteFault::IO;
}

// Of the failures, only IO comes with a text in strError; OPEN and CHECKSUM leave it untouched.
enum class ReadFault
{
    NONE,
    OPEN,
    IO,
    CHECKSUM,
};
// The data before the checksum, when the checksum matches it.
ReadFault ReadContainer(const boost::filesystem::path& path, std::vector<char>& vchData,
                        std::string& strError)
{
    CFileEnv& env = GetFileEnv();
    FILE* file = env.OpenFile(path.string().c_str(), "rb", 0);
    if (file == nullptr)
        return ReadFault::OPEN;
    boost::system::error_code ec;
    // This overload reports a failure through ec instead of throwing, so the open file is closed
    // on that path too.
    const uint64_t nFileSize = boost::filesystem::file_size(path, ec);
    if (ec || nFileSize > MAX_NETWORK_FILE_SIZE) {
        (void)env.CloseFile(file);
        strError = ec ? "cannot read the file size: " + ec.message() : "file too large";
        return ReadFault::IO;
    }
    // A file of 100 bytes has 68 bytes of data. One of 10 bytes gets a data size of 0 instead of a
    // wrapped-around huge number; the checksum read then comes up short and the result is IO.
    const size_t nDataSize = nFileSize >= CHECKSUM_SIZE ? nFileSize - CHECKSUM_SIZE : 0;
    vchData.assign(nDataSize, 0);
    unsigned char checksum[CHECKSUM_SIZE];
    const bool fRead = std::fread(vchData.data(), 1, nDataSize, file) == nDataSize &&
                       std::fread(checksum, 1, CHECKSUM_SIZE, file) == CHECKSUM_SIZE;
    (void)env.CloseFile(file);
    if (!fRead) {
        strError = "CAutoFile::read : end of file";
        return ReadFault::IO;
    }
    const uint256 hash = DoubleSha256(vchData.begin(), vchData.end());
    if (std::memcmp(hash.begin(), checksum, CHECKSUM_SIZE) != 0)
        return ReadFault::CHECKSUM;
    return ReadFault::NONE;
}

// Reads the message start off the data; false when it is not this network's.
bool ReadMessageStart(CDataStream& ss)
{
    // Moves the stream past these 4 bytes, so the payload is next. Both callers run this inside
    // their try block, where an exception from the read is handled like a damaged payload.
    char magic[4];
    ss.read(magic, sizeof(magic));
    return std::memcmp(magic, GetCurrentParams().MessageStart(), sizeof(magic)) == 0;
}

}  // namespace

// ---- peers.dat ------------------------------------------------------------------------------

CAddrman::CAddrman() : pathAddr(ResolveDataDir(true) / "peers.dat") {}

bool CAddrman::Write(const CAddressManager& addr)
{
    // The manager is serialised before the file mutex is taken; its own lock, held by Serialize,
    // is therefore free again when the disk work begins.
    CDataStream ss = NewContainer();
    ss << addr;
    LOCK(csPeersFileWrite);
    std::string strError;
    switch (WriteContainer(pathAddr, ss, strError)) {
        case WriteFault::NONE:
            return true;
        case WriteFault::OPEN:
            ReportError("CAddrman::Write() : open failed");
            break;
        case WriteFault::IO:
            ReportError("CAddrman::Write() : I/O error");
            break;
        case WriteFault::RENAME:
            ReportError("CAddrman::Write() : Rename-into-place failed");
            break;
    }
    LogFormatted("CAddrman::Write() : %s\n", strError);
    return false;
}

bool CAddrman::Read(CAddressManager& addr)
{
    // Whatever goes wrong, the manager is not left with what it held before, nor with part of
    // the file: it starts empty.
    const auto fnRefuse = [&addr](const char* pszMessage) {
        addr.Reset();
        return ReportError(pszMessage);
    };
    std::vector<char> vchData;
    std::string strError;
    switch (ReadContainer(pathAddr, vchData, strError)) {
        case ReadFault::NONE:
            break;
        case ReadFault::OPEN:
            return fnRefuse("CAddrman::Read() : open failed");
        case ReadFault::IO:
            return fnRefuse("CAddrman::Read() 2 : I/O error or stream data corrupted");
        case ReadFault::CHECKSUM:
            return fnRefuse("CAddrman::Read() : checksum mismatch; data corrupted");
    }

    CDataStream ss(vchData.begin(), vchData.end(), SerTypeDisk, CLIENT_VERSION);
    try {
        if (!ReadMessageStart(ss))
            return fnRefuse("CAddrman::Read() : invalid network magic number");
        ss >> addr;
    } catch (const std::exception& e) {
        fnRefuse("CAddrman::Read() : I/O error or stream data corrupted");
        LogFormatted("CAddrman::Read() : %s; no address of the file was kept\n", e.what());
        return false;
    }
    return true;
}

void SavePeerAddresses()
{
    // Taken before the file object is built, so the logged time includes finding the directory,
    // serialising and waiting for the file mutex as well as the disk work.
    const int64_t nStart = GetTimeMilliseconds();
    CAddrman adb;
    (void)adb.Write(addrman);
    LogPrintWithCategory("net", "Flushed %d addresses to peers.dat  %dms\n", addrman.Size(),
                         GetTimeMilliseconds() - nStart);
}

// ---- banlist.dat ----------------------------------------------------------------------------

CBanListFile::CBanListFile() : pathBanlist(ResolveDataDir(true) / "banlist.dat") {}

bool CBanListFile::Write(const BanMap& banSet)
{
    CDataStream ss = NewContainer();
    ss << banSet;
    LOCK(csBanListFileWrite);
    std::string strError;
    switch (WriteContainer(pathBanlist, ss, strError)) {
        case WriteFault::NONE:
            return true;
        case WriteFault::OPEN:
            return ReportError("%s: Failed to open file %s", "Write",
                               pathBanlist.string() + ".new");
        case WriteFault::IO:
            return ReportError("%s: Serialize or I/O error - %s", "Write", strError);
        case WriteFault::RENAME:
            ReportError("%s: Rename-into-place failed", "Write");
            LogFormatted("CBanListFile::Write : %s\n", strError);
            return false;
    }
    // Reached only with a value outside the enum, since each case above returns.
    return false;
}

bool CBanListFile::Read(BanMap& banSet)
{
    std::vector<char> vchData;
    std::string strError;
    switch (ReadContainer(pathBanlist, vchData, strError)) {
        case ReadFault::NONE:
            break;
        case ReadFault::OPEN:
            return ReportError("%s: Failed to open file %s", "Read", pathBanlist.string());
        case ReadFault::IO:
            return ReportError("%s: Deserialize or I/O error - %s", "Read", strError);
        case ReadFault::CHECKSUM:
            return ReportError("%s: Checksum mismatch, data corrupted", "Read");
    }

    CDataStream ss(vchData.begin(), vchData.end(), SerTypeDisk, CLIENT_VERSION);
    try {
        if (!ReadMessageStart(ss))
            return ReportError("%s: Invalid network magic number", "Read");
        // Emptied only after the checksum and the message start have passed, so a missing, damaged
        // or foreign file leaves the caller's bans as they were.
        banSet.clear();
        // Nothing is reserved from this count, so an overstated one costs no memory up front: the
        // loop runs until the stream has no more data and throws.
        const uint64_t nCount = ReadCompactSize(ss);
        for (uint64_t n = 0; n < nCount; n++) {
            CSubnet subnet;
            CBanRecord record;
            ss >> subnet >> record;
            banSet.emplace(subnet, record);  // of two equal subnets the first stays
        }
    } catch (const std::exception& e) {
        return ReportError("%s: Deserialize or I/O error - %s", "Read", e.what());
    }
    return true;
}
