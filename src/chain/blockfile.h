// The block files "blk%04u.dat" of the network's data directory: one record per accepted block
// (message start, length, block), appended once and never rewritten, a new file begun once one
// reaches MAX_BLOCKFILE_SIZE; and the reads of a block or a transaction by position. Appends run
// under cs_main (block acceptance, the genesis write); the current file number has no lock of its
// own. Reads open their own handles and may run from any thread.
#pragma once

#include "chain/blockindex.h"
#include "chain/diskpos.h"
#include "primitives/block.h"
#include "primitives/transaction.h"
#include "util/streams.h"
#include "util/uint256.h"

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <cstdio>
#include <vector>

class CTxDB;

// A file is left for the next once it holds this many bytes; offsets stay below 2^31.
static constexpr uint32_t MAX_BLOCKFILE_SIZE = 0x7D000000;
// Bytes before a block in its record: message start and length.
static constexpr uint32_t BLOCK_RECORD_PREFIX_SIZE = 8;

// The path of block file nFile ("blk%04u.dat" in the network's data directory).
[[nodiscard]] boost::filesystem::path BlockFilePath(uint32_t nFile);

// Opens block file nFile with the mode ("rb", "rb+", "ab"), positioned at nBlockPos for the
// read modes; null for the numbers 0 and 0xffffffff and on any failure. The caller closes it.
[[nodiscard]] FILE* OpenBlockFile(uint32_t nFile, uint32_t nBlockPos, const char* pszMode);

// The file to append to, at its end, skipping files that are full; nFileRet gets its number
// (0 on failure).
[[nodiscard]] FILE* AppendBlockFile(uint32_t& nFileRet);

// The number of the file appends go to next (1 after start-up; grows past full files).
[[nodiscard]] uint32_t CurrentBlockFile();

// Removes blk0001.dat onwards, up to the first number that has no file, and starts appending at
// file 1 again (the index wipe of an outdated database).
void RemoveBlockFiles();

// Length of the block's record body: the byte form written to the file.
[[nodiscard]] uint32_t BlockSerializedSize(const CBlock& block);

// Appends the block's record; nFileRet and nBlockPosRet get the position of its first header
// byte. A write error raises the file stream's failure to the caller.
[[nodiscard]] bool WriteBlockToDisk(const CBlock& block, uint32_t& nFileRet, uint32_t& nBlockPosRet)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main);

// Reads the block at that position (the header alone without fReadTransactions). A full read of
// a proof-of-work block other than the genesis block is held to its own target.
[[nodiscard]] bool ReadBlockFromDisk(CBlock& block, uint32_t nFile, uint32_t nBlockPos,
                                     bool fReadTransactions = true);
// With transactions: the block at the entry's position, which must hash to the entry. Without:
// the entry's header, no file touched.
[[nodiscard]] bool ReadBlockFromDisk(CBlock& block, const CBlockIndexEntry* pentry,
                                     bool fReadTransactions = true);

// Reads the transaction at pos. With pfileRet the still open file, positioned at the
// transaction, is handed to the caller, who closes it.
[[nodiscard]] bool ReadTxFromDisk(CTransaction& tx, const CDiskTxPos& pos,
                                  FILE** pfileRet = nullptr);
// The transaction at pos and, through the same opening of its file, the header of the block
// that holds it (fHeaderRet tells whether that read; a failure is reported, as
// ReadBlockFromDisk reports it). False only when the transaction cannot be read.
[[nodiscard]] bool ReadTxWithBlockHeader(CTransaction& tx, const CDiskTxPos& pos, CBlock& headerRet,
                                         bool& fHeaderRet);
// By id through the transaction index; tx is reset first.
[[nodiscard]] bool ReadTxFromDisk(CTransaction& tx, CTxDB& txdb, const uint256& hash,
                                  CTxIndexRecord& txindexRet);
// The transaction that holds the output; false when it has no output prevout.n.
[[nodiscard]] bool ReadTxFromDisk(CTransaction& tx, CTxDB& txdb, const COutPoint& prevout,
                                  CTxIndexRecord& txindexRet);
[[nodiscard]] bool ReadTxFromDisk(CTransaction& tx, CTxDB& txdb, const COutPoint& prevout);
// Opens its own read-only index handle.
[[nodiscard]] bool ReadTxFromDisk(CTransaction& tx, const COutPoint& prevout);

// A byte vector on a block file stream: compact-size length, then the bytes, read in pieces of
// at most 5,000,000 bytes so that a false length fails at the end of the file.
void ReadByteVectorFromFile(CAutoFile& file, std::vector<unsigned char>& vch);
void WriteByteVectorToFile(CAutoFile& file, const std::vector<unsigned char>& vch);
