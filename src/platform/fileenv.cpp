/*
 * Puts file opening, syncing, closing, renaming and removal behind a replaceable environment, so
 * that disk failures can be produced on demand. GetFileEnv hands out the environment a
 * CScopedFileEnv has put in place, or else the real one. The faulty environment opens cookie
 * streams: their callbacks do the real I/O on a descriptor, and the write callback asks Strikes
 * first, as do file syncs, renames and folder syncs. The armed fault, the hit count and the stream
 * map share one mutex.
 */
#include "platform/fileenv.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

// The open(2) flags of an fopen mode text; -1 for a text fopen would refuse.
int OpenFlags(const char* pszMode)
{
    int nFlags;
    switch (pszMode[0]) {
        case 'r':
            nFlags = 0;
            break;
        case 'w':
            nFlags = O_CREAT | O_TRUNC;
            break;
        case 'a':
            nFlags = O_CREAT | O_APPEND;
            break;
        default:
            return -1;
    }
    bool fUpdate = false;
    for (const char* p = pszMode + 1; *p != '\0'; ++p) {
        if (*p == '+')
            fUpdate = true;
        else if (*p == 'x')
            nFlags |= O_EXCL;
        else if (*p != 'b' && *p != 'e')
            return -1;
    }
    // The access mode waits until the whole text is read, since '+' may come last: "wx+" gives
    // O_CREAT | O_TRUNC | O_EXCL | O_RDWR, while "ab" gives O_CREAT | O_APPEND | O_WRONLY.
    if (fUpdate)
        nFlags |= O_RDWR;
    else
        nFlags |= pszMode[0] == 'r' ? O_RDONLY : O_WRONLY;
    // Close-on-exec is set with or without an 'e', so a program started by exec does not inherit
    // the descriptor.
    return nFlags | O_CLOEXEC;
}

// fdopen refuses the 'x' that only means something to open(2).
std::string StreamMode(const char* pszMode)
{
    std::string strMode;
    for (const char* p = pszMode; *p != '\0'; ++p) {
        if (*p != 'x' && *p != 'e')
            strMode += *p;
    }
    return strMode;
}

// An open(2) descriptor; -1 with errno set.
int OpenDescriptor(const char* pszPath, const char* pszMode, mode_t nCreateMode)
{
    const int nFlags = OpenFlags(pszMode);
    if (nFlags < 0) {
        errno = EINVAL;
        return -1;
    }
    int fd;
    do {
        fd = ::open(pszPath, nFlags, nCreateMode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The stream's buffer handed to the system; false with errno set.
bool FlushStream(FILE* file)
{
    if (file == nullptr) {
        errno = EBADF;
        return false;
    }
    return std::fflush(file) == 0;
}

bool SyncDescriptor(int fd)
{
    return ::fsync(fd) == 0;
}

CFileEnv& RealEnv()
{
    // Never deleted, so it stays usable while static objects are destroyed at exit.
    static CFileEnv* pEnv = new CFileEnv();
    return *pEnv;
}

// Null means no override is in place. The pointer does not own what it points to.
std::atomic<CFileEnv*> g_pEnv{nullptr};

}  // namespace

FILE* CFileEnv::OpenFile(const char* pszPath, const char* pszMode, mode_t nCreateMode)
{
    const int fd = OpenDescriptor(pszPath, pszMode, nCreateMode);
    if (fd < 0)
        return nullptr;
    FILE* file = ::fdopen(fd, StreamMode(pszMode).c_str());
    if (file == nullptr) {
        // close may overwrite errno, and the caller needs the reason fdopen failed.
        const int nError = errno;
        ::close(fd);
        errno = nError;
    }
    return file;
}

bool CFileEnv::SyncFile(FILE* file)
{
    // fsync sees only what the kernel already holds, so bytes still in the stream's buffer must be
    // flushed first.
    if (!FlushStream(file))
        return false;
    return SyncDescriptor(::fileno(file));
}

bool CFileEnv::CloseFile(FILE* file)
{
    if (file == nullptr) {
        errno = EBADF;
        return false;
    }
    return std::fclose(file) == 0;
}

bool CFileEnv::RenameFile(const char* pszSource, const char* pszTarget)
{
    return std::rename(pszSource, pszTarget) == 0;
}

bool CFileEnv::SyncFolder(const char* pszFolder)
{
    // A new or renamed entry is data of the folder, so syncing the file alone need not make its
    // name durable. O_DIRECTORY makes the open fail on anything but a folder.
    const int fd = ::open(pszFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool fSynced = SyncDescriptor(fd);
    const int nError = errno;
    ::close(fd);
    errno = nError;
    return fSynced;
}

bool CFileEnv::RemoveFile(const char* pszPath)
{
    return ::unlink(pszPath) == 0;
}

CFileEnv& GetFileEnv()
{
    // Pairs with the releasing exchange in CScopedFileEnv, so a thread that sees the pointer also
    // sees the environment fully built.
    CFileEnv* pEnv = g_pEnv.load(std::memory_order_acquire);
    return pEnv != nullptr ? *pEnv : RealEnv();
}

// Each scope remembers the environment it displaced, so scopes nest. They must end in reverse
// order, and env must outlive its scope, or the global is left pointing at the wrong or a dead
// object.
CScopedFileEnv::CScopedFileEnv(CFileEnv& env)
    : pPrevious(g_pEnv.exchange(&env, std::memory_order_acq_rel))
{
}

CScopedFileEnv::~CScopedFileEnv()
{
    g_pEnv.store(pPrevious, std::memory_order_release);
}

// The faulty environment's streams: fopencookie streams whose writes ask the armed fault first.

struct CFaultyFileEnv::Stream
{
    CFaultyFileEnv* pEnv;
    int fd;
    std::string strPath;
};

struct StreamIo
{
    static ssize_t Write(void* pCookie, const char* pch, size_t nSize)
    {
        auto* pStream = static_cast<CFaultyFileEnv::Stream*>(pCookie);
        CFaultyFileEnv& env = *pStream->pEnv;
        // A failure returns 0 with errno set, as a full device does: stdio counts a -1 from an
        // unbuffered stream's callback as one byte written.
        if (env.Strikes(FileFault::WRITE_ERROR, pStream->strPath)) {
            errno = EIO;
            return 0;
        }
        if (env.Strikes(FileFault::DISK_FULL, pStream->strPath)) {
            errno = ENOSPC;
            return 0;
        }
        // Really writes the first half: of 4096 bytes, 2048 reach the file and 2048 is returned, a
        // short count that stdio reports as a write error.
        if (env.Strikes(FileFault::SHORT_WRITE, pStream->strPath))
            nSize /= 2;
        size_t nDone = 0;
        while (nDone < nSize) {
            const ssize_t n = ::write(pStream->fd, pch + nDone, nSize - nDone);
            if (n < 0 && errno == EINTR)
                continue;
            // Reports the bytes that did reach the file before the error, or 0 if there were none.
            if (n <= 0)
                return static_cast<ssize_t>(nDone);
            nDone += static_cast<size_t>(n);
        }
        return static_cast<ssize_t>(nDone);
    }

    static ssize_t Read(void* pCookie, char* pch, size_t nSize)
    {
        auto* pStream = static_cast<CFaultyFileEnv::Stream*>(pCookie);
        ssize_t n;
        do {
            n = ::read(pStream->fd, pch, nSize);
        } while (n < 0 && errno == EINTR);
        return n;
    }

    static int Seek(void* pCookie, off64_t* pnOffset, int nWhence)
    {
        auto* pStream = static_cast<CFaultyFileEnv::Stream*>(pCookie);
        // The cookie interface wants the resulting absolute position stored back through the
        // pointer, and 0 rather than the position as the result.
        const off64_t nResult = ::lseek64(pStream->fd, *pnOffset, nWhence);
        if (nResult < 0)
            return -1;
        *pnOffset = nResult;
        return 0;
    }

    static int Close(void* pCookie)
    {
        auto* pStream = static_cast<CFaultyFileEnv::Stream*>(pCookie);
        // The map entry must go while fclose is still running: once stdio frees the FILE, a later
        // stream may get the same address.
        pStream->pEnv->Forget(pStream);
        const int nResult = ::close(pStream->fd);
        delete pStream;
        return nResult;
    }
};

// Replaces whatever fault was armed before, so one kind is active at a time. It stays armed after
// a hit, until Disarm or another Arm, and the hit count carries over.
void CFaultyFileEnv::Arm(FileFault fault, const std::string& strPathPart)
{
    std::lock_guard<std::mutex> lock(cs);
    fArmed = true;
    faultArmed = fault;
    strArmedPathPart = strPathPart;
}

void CFaultyFileEnv::Disarm()
{
    std::lock_guard<std::mutex> lock(cs);
    fArmed = false;
}

int CFaultyFileEnv::Hits() const
{
    std::lock_guard<std::mutex> lock(cs);
    return nHits;
}

// Decides and counts in one locked step. The armed text may match anywhere in the path, so
// "wallet" strikes "/data/wallet.dat" too; an empty text matches every path.
bool CFaultyFileEnv::Strikes(FileFault fault, const std::string& strPath)
{
    std::lock_guard<std::mutex> lock(cs);
    if (!fArmed || fault != faultArmed || strPath.find(strArmedPathPart) == std::string::npos)
        return false;
    ++nHits;
    return true;
}

// Searches by value because the Close callback knows only its cookie, not the FILE the map is
// keyed by.
void CFaultyFileEnv::Forget(const Stream* pStream)
{
    std::lock_guard<std::mutex> lock(cs);
    for (auto it = mapStreams.begin(); it != mapStreams.end(); ++it) {
        if (it->second == pStream) {
            mapStreams.erase(it);
            return;
        }
    }
}

FILE* CFaultyFileEnv::OpenFile(const char* pszPath, const char* pszMode, mode_t nCreateMode)
{
    const int fd = OpenDescriptor(pszPath, pszMode, nCreateMode);
    if (fd < 0)
        return nullptr;
    // Until fopencookie succeeds this function owns both the descriptor and the cookie, and frees
    // them itself; afterwards the Close callback does.
    auto* pStream = new Stream{this, fd, pszPath};
    const cookie_io_functions_t functions{StreamIo::Read, StreamIo::Write, StreamIo::Seek,
                                          StreamIo::Close};
    FILE* file = ::fopencookie(pStream, StreamMode(pszMode).c_str(), functions);
    if (file == nullptr) {
        const int nError = errno;
        ::close(fd);
        delete pStream;
        errno = nError;
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(cs);
    mapStreams[file] = pStream;
    return file;
}

bool CFaultyFileEnv::SyncFile(FILE* file)
{
    // The flush runs the Write callback, so an armed write fault can already surface here, before
    // the sync fault is asked.
    if (!FlushStream(file))
        return false;
    // The lock covers the lookup alone: Strikes takes the same non-recursive mutex and would
    // deadlock if it were still held.
    Stream* pStream = nullptr;
    {
        std::lock_guard<std::mutex> lock(cs);
        const auto it = mapStreams.find(file);
        if (it != mapStreams.end())
            pStream = it->second;
    }
    // A cookie stream has no descriptor for fileno to return, hence the map; a stream not found
    // there takes the ordinary path.
    if (pStream == nullptr)
        return CFileEnv::SyncFile(file);
    if (Strikes(FileFault::SYNC_ERROR, pStream->strPath)) {
        errno = EIO;
        return false;
    }
    return SyncDescriptor(pStream->fd);
}

bool CFaultyFileEnv::RenameFile(const char* pszSource, const char* pszTarget)
{
    // Either name can trigger the fault. If both match, the first ends the test, so one rename
    // counts one hit, and the files stay untouched.
    if (Strikes(FileFault::RENAME_ERROR, pszSource) ||
        Strikes(FileFault::RENAME_ERROR, pszTarget)) {
        errno = EIO;
        return false;
    }
    return CFileEnv::RenameFile(pszSource, pszTarget);
}

bool CFaultyFileEnv::SyncFolder(const char* pszFolder)
{
    // Asked before the folder is opened, so a struck call does no I/O at all.
    if (Strikes(FileFault::FOLDER_SYNC_ERROR, pszFolder)) {
        errno = EIO;
        return false;
    }
    return CFileEnv::SyncFolder(pszFolder);
}
