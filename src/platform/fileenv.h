// The seam every file the node writes goes through: opening streams, pushing them to the disk,
// renaming over and syncing folders. Production code calls GetFileEnv(); a test installs its own
// environment (CFaultyFileEnv below) for a scope and sees the node handle a failing disk. The
// installed environment is an atomic pointer: install it before the threads that use it start.
//
// Use: open with GetFileEnv().OpenFile, commit with SyncFile, close with CloseFile, replace a
// whole file with ReplaceFile (platform/files.h). A test:
//     CFaultyFileEnv env;            // must outlive every stream it opens
//     CScopedFileEnv scope(env);
//     env.Arm(FileFault::SYNC_ERROR, "wallet.dat");
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

class CFileEnv
{
public:
    virtual ~CFileEnv() = default;

    // As fopen, with the same mode texts ("rb", "wb", "ab", "r+b", "wbx", ...). A file it creates
    // gets nCreateMode (less the umask). Null with errno set on failure.
    [[nodiscard]] virtual FILE* OpenFile(const char* pszPath, const char* pszMode,
                                         mode_t nCreateMode);
    // fflush, then fsync of the file's descriptor. False with errno set when either fails.
    [[nodiscard]] virtual bool SyncFile(FILE* file);
    // fclose; false (errno set) when the last buffered data could not be written.
    [[nodiscard]] virtual bool CloseFile(FILE* file);
    // rename(2): atomically replaces an existing target on the same file system.
    [[nodiscard]] virtual bool RenameFile(const char* pszSource, const char* pszTarget);
    // Makes a rename or a new entry in the folder survive a crash (fsync of the folder).
    [[nodiscard]] virtual bool SyncFolder(const char* pszFolder);
    // unlink(2); false with errno set (ENOENT for a missing file).
    [[nodiscard]] virtual bool RemoveFile(const char* pszPath);
};

// The environment in force: the real file system unless a test installed another.
[[nodiscard]] CFileEnv& GetFileEnv();

// Installs an environment for the life of this object, then puts the previous one back.
class CScopedFileEnv
{
public:
    explicit CScopedFileEnv(CFileEnv& env);
    ~CScopedFileEnv();
    CScopedFileEnv(const CScopedFileEnv&) = delete;
    CScopedFileEnv& operator=(const CScopedFileEnv&) = delete;

private:
    CFileEnv* pPrevious;
};

// What CFaultyFileEnv makes go wrong.
enum class FileFault : uint8_t
{
    WRITE_ERROR,        // a write stores nothing: EIO
    SHORT_WRITE,        // a write stores the first half of its bytes and reports only those
    DISK_FULL,          // a write stores nothing: ENOSPC
    SYNC_ERROR,         // fsync fails: EIO (the buffered data did reach the file)
    RENAME_ERROR,       // rename fails, nothing moves: EIO
    FOLDER_SYNC_ERROR,  // fsync of a folder fails: EIO
};

// The real file system with one fault armed, for tests. Files it opens are its own streams, so
// their writes can fail; hand them back to this environment (sync, close), not to another.
// Safe from any thread (one internal leaf mutex).
class CFaultyFileEnv : public CFileEnv
{
public:
    // From now on the fault strikes every operation of its kind on a path (for a rename: either
    // path) that contains strPathPart; the empty text matches every path.
    void Arm(FileFault fault, const std::string& strPathPart = "");
    void Disarm();
    // How many operations the armed faults have failed so far.
    [[nodiscard]] int Hits() const;

    [[nodiscard]] FILE* OpenFile(const char* pszPath, const char* pszMode,
                                 mode_t nCreateMode) override;
    [[nodiscard]] bool SyncFile(FILE* file) override;
    [[nodiscard]] bool RenameFile(const char* pszSource, const char* pszTarget) override;
    [[nodiscard]] bool SyncFolder(const char* pszFolder) override;

private:
    struct Stream;           // one open file: its descriptor and path
    friend struct StreamIo;  // the stream callbacks

    mutable std::mutex cs;  // leaf: guards everything below
    bool fArmed = false;
    FileFault faultArmed = FileFault::WRITE_ERROR;
    std::string strArmedPathPart;
    int nHits = 0;
    std::map<FILE*, Stream*> mapStreams;

    // True (and the hit counted) when the armed fault is of this kind and matches the path.
    [[nodiscard]] bool Strikes(FileFault fault, const std::string& strPath);
    void Forget(const Stream* pStream);
};
