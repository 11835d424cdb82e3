/*
 * Scans block files for the network's message start and feeds the blocks found to ProcessBlock.
 * ImportBlockFiles goes through the files in turn under fImporting, and LoadExternalBlockFile
 * handles one of them. Its position nPos alone decides where reading resumes: each search seeks to
 * it, and it moves past a whole block only when that block was accepted. An interruption leaves
 * both functions as an exception, while a read error ends just the current file.
 */
#include "validation/blockimport.h"

#include <boost/filesystem/operations.hpp>
#include <boost/thread/thread.hpp>

#include <cassert>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "chain/blockindex.h"
#include "chain/chainparams.h"
#include "chain/importing.h"
#include "util/clientversion.h"
#include "util/datadir.h"
#include "util/logging.h"
#include "util/streams.h"
#include "util/sync.h"
#include "util/thread.h"
#include "util/time.h"
#include "validation/blockprocess.h"

namespace {

// Sets fImporting for its life, also when an exception ends the import.
class CImportingFlag
{
public:
    CImportingFlag()
    {
        // The destructor clears the flag outright instead of restoring an earlier value, so two of
        // these must not overlap.
        assert(!fImporting);
        fImporting = true;
    }
    ~CImportingFlag() { fImporting = false; }
};

}  // namespace

bool LoadExternalBlockFile(FILE* fileIn)
{
    const int64_t nStart = GetTimeMilliseconds();
    int nLoaded = 0;
    {
        // Closes the file at the end of this inner scope, however the scan ends.
        CAutoFile blkdat(fileIn, SerTypeDisk, CLIENT_VERSION);
        const unsigned char* pchMessageStart = GetCurrentParams().MessageStart();
        try {
            uint64_t nPos = 0;
            std::vector<unsigned char> vchWindow(IMPORT_SCAN_WINDOW);
            while (true) {
                boost::this_thread::interruption_point();
                // Find the next message start at or after nPos.
                bool fFound = false;
                bool fEnd = false;
                while (!fFound) {
                    if (std::fseek(blkdat.Get(), static_cast<long>(nPos), SEEK_SET) != 0) {
                        fEnd = true;
                        break;
                    }
                    const size_t nRead =
                        std::fread(vchWindow.data(), 1, vchWindow.size(), blkdat.Get());
                    // Fewer than 9 bytes cannot hold the 4-byte start, the 4-byte length and any
                    // byte of a block.
                    if (nRead < 9) {
                        fEnd = true;
                        break;
                    }
                    const unsigned char* pBegin = vchWindow.data();
                    // Stops 3 bytes early so that the 4-byte comparison below stays within the
                    // bytes read.
                    const unsigned char* pEnd = pBegin + nRead - 3;
                    const unsigned char* p = std::find(pBegin, pEnd, pchMessageStart[0]);
                    if (p == pEnd) {
                        // A full window of 65536 has its first 65533 offsets searched, so the next
                        // read begins at the first unsearched one and a start that straddles two
                        // windows is still found. After a short read this lands beyond the file's
                        // end, and the next read ends the scan.
                        nPos += vchWindow.size() - 4 + 1;
                    } else if (std::memcmp(p, pchMessageStart, 4) == 0) {
                        nPos += (p - pBegin) + 4;
                        fFound = true;
                    } else {
                        // Only the first byte matched; the search resumes one byte further on.
                        nPos += (p - pBegin) + 1;
                    }
                    if (!fFound)
                        boost::this_thread::interruption_point();
                }
                if (fEnd)
                    break;

                if (std::fseek(blkdat.Get(), static_cast<long>(nPos), SEEK_SET) != 0)
                    break;
                uint32_t nSize = 0;
                blkdat >> nSize;
                // With a length out of range nPos stays just behind the start, and the search goes
                // on from there.
                if (nSize > 0 && nSize <= MAX_IMPORT_BLOCK_LENGTH) {
                    CBlock block;
                    blkdat >> block;
                    // Taken after the block has been read, so the lock is not held during the file
                    // access.
                    LOCK(cs_main);
                    if (ProcessBlock(nullptr, block)) {
                        nLoaded++;
                        // With a start at 0, nPos is 4 here; a length of 300 moves it to 308. A
                        // block that was not accepted is searched through instead of skipped.
                        nPos += 4 + nSize;
                    }
                }
                if (std::ferror(blkdat.Get()))
                    break;
            }
        } catch (const boost::thread_interrupted&) {
            // Passed on so that a shutdown ends the whole import and not just this file.
            throw;
        } catch (const std::exception&) {
            // Blocks accepted before the error stay counted in the result.
            LogFormatted("%s() : Deserialize or I/O error caught during load\n",
                         "bool LoadExternalBlockFile(FILE*)");
        }
    }
    LogFormatted("Loaded %i blocks from external file in %dms\n", nLoaded,
                 GetTimeMilliseconds() - nStart);
    return nLoaded > 0;
}

void ImportBlockFiles(std::vector<std::string> vImportFiles)
{
    NameCurrentThread("Pelmora-loadblk");
    CImportingFlag importing;

    for (const std::string& strFile : vImportFiles) {
        FILE* file = std::fopen(strFile.c_str(), "rb");
        if (file)
            (void)LoadExternalBlockFile(file);
    }

    const boost::filesystem::path pathBootstrap = ResolveDataDir(true) / "bootstrap.dat";
    if (boost::filesystem::exists(pathBootstrap)) {
        FILE* file = std::fopen(pathBootstrap.string().c_str(), "rb");
        if (file) {
            (void)LoadExternalBlockFile(file);
            // Renamed whether or not a block was accepted, so the next start does not read it
            // again. An interruption skips this step and leaves the file for the next start.
            const boost::filesystem::path pathOld = ResolveDataDir(true) / "bootstrap.dat.old";
            if (!RenameFileOver(pathBootstrap, pathOld))
                LogFormatted("ImportBlockFiles() : renaming %s failed\n", pathBootstrap.string());
        }
    }
}
