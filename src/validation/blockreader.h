// Reading many transactions out of the block files by position, each file opened once: connecting
// a block fetches one previous transaction per input, and opening the file for every one of them
// cost more than the rest of the fetch. A reader belongs to one thread and lives no longer than
// one such task, so a block file removed meanwhile (the index wipe) is never read through an old
// handle. A transaction read once is kept (up to a bound in bytes) and handed out again: the
// spends in one block often share a previous transaction, and the files are only appended to
// while a reader lives.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <utility>
#include <vector>

#include "chain/diskpos.h"
#include "primitives/transaction.h"

class CBlockFileReader
{
public:
    CBlockFileReader() = default;
    ~CBlockFileReader();
    CBlockFileReader(const CBlockFileReader&) = delete;
    CBlockFileReader& operator=(const CBlockFileReader&) = delete;

    // The transaction at pos, as ReadTxFromDisk reads it and with its failure reports.
    [[nodiscard]] bool ReadTx(CTransaction& tx, const CDiskTxPos& pos);

private:
    // The open file nFile; null (and logged) when it cannot be opened.
    FILE* File(uint32_t nFile);

    std::map<uint32_t, FILE*> mapFiles;
    std::vector<char> vchBuffer;
    // By block file and offset; nKeptBytes counts their serialized sizes.
    std::map<std::pair<uint32_t, uint32_t>, CTransaction> mapKept;
    size_t nKeptBytes = 0;
};
