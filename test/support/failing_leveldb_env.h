// LevelDB's own environment whose appends fail while armed, so that a commit (an index write or
// a block tree commit) fails where the test chooses.
#pragma once

#include <leveldb/env.h>

#include <atomic>
#include <string>

// Files opened through NewWritableFile are wrapped, and each wrapper reads the environment's one
// flag at every append, so arming it also reaches files already open.
class FailingAppendEnv : public leveldb::EnvWrapper
{
public:
    // Atomic because LevelDB's background thread may append while the test's thread changes it.
    std::atomic<bool> fFail{false};

    FailingAppendEnv() : leveldb::EnvWrapper(leveldb::Env::Default()) {}

    leveldb::Status NewWritableFile(const std::string& strName,
                                    leveldb::WritableFile** ppResult) override
    {
        const leveldb::Status status = target()->NewWritableFile(strName, ppResult);
        // Only a successful open yields a file to wrap; the wrapper then owns it.
        if (status.ok())
            *ppResult = new File(*ppResult, fFail);
        return status;
    }

private:
    class File : public leveldb::WritableFile
    {
    public:
        File(leveldb::WritableFile* pBaseIn, std::atomic<bool>& fFailIn)
            : pBase(pBaseIn), fFail(fFailIn)
        {
        }
        ~File() override { delete pBase; }
        leveldb::Status Append(const leveldb::Slice& data) override
        {
            // Returns before the real file is touched, so none of this data is written; Flush,
            // Sync and Close still pass through.
            if (fFail)
                return leveldb::Status::IOError("injected append failure");
            return pBase->Append(data);
        }
        leveldb::Status Close() override { return pBase->Close(); }
        leveldb::Status Flush() override { return pBase->Flush(); }
        leveldb::Status Sync() override { return pBase->Sync(); }

    private:
        leveldb::WritableFile* pBase;
        // Refers to the environment's flag, so the environment must outlive its files.
        std::atomic<bool>& fFail;
    };
};
