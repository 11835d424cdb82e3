/*
 * Implements the reads that overrun the in-memory buffer and the stdio transfers; after either
 * kind of shortfall, SetFailBit decides between raising and returning.
 */
#include "util/streams.h"

#include "util/cleanse.h"

void CDataStream::ReadPastEnd(char* pch, size_t n)
{
    if (SetFailBit())
        throw CStreamFailure("CDataStream::read() : end of data");
    // Zeroing first defines the tail: 3 bytes left with n = 8 give those 3, then 5 zeros. read()
    // calls this only when fewer than n bytes remain, so the copy fits.
    std::memset(pch, 0, n);
    const size_t nLeft = vch.size() - nReadPos;
    if (nLeft > 0)
        std::memcpy(pch, vch.data() + nReadPos, nLeft);
    clear();
}

void CAutoFile::Close()
{
    if (file && file != stdin && file != stdout && file != stderr)
        std::fclose(file);
    // A later Close, such as the destructor's, then does nothing.
    file = nullptr;
}

void CAutoFile::read(char* pch, size_t n)
{
    if (!file)
        throw CStreamFailure("CAutoFile::read : file handle is NULL");
    if (std::fread(pch, 1, n, file) != n) {
        if (SetFailBit()) {
            throw CStreamFailure(std::feof(file) ? "CAutoFile::read : end of file"
                                                 : "CAutoFile::read : fread failed");
        }
    }
}

void CAutoFile::write(const char* pch, size_t n)
{
    if (!file)
        throw CStreamFailure("CAutoFile::write : file handle is NULL");
    if (std::fwrite(pch, 1, n, file) != n) {
        if (SetFailBit())
            throw CStreamFailure("CAutoFile::write : write failed");
    }
}
