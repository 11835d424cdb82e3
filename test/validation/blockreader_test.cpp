// Reading transactions through the files a reader keeps open gives what reading each one on its
// own gives, for small and large transactions alike, and fails where that fails.
#include "blockfixture.h"

#include <string>
#include <utility>
#include <vector>

#include "chain/txdb.h"
#include "validation/blockreader.h"

namespace {

using txbuild::Key;
using BlockFileReaderTest = BlockChainTest;

TEST_F(BlockFileReaderTest, ReadsEveryTransactionAsTheSingleReadDoes)
{
    AddWorkBlocks(1);
    const CTransaction coinbase = ReadCoinbase(Tip());
    AddWorkBlocks(10);
    // Far larger than the first read: 600 outputs of about 44 bytes.
    CTransaction large = txbuild::Spend(
        {COutPoint(coinbase.GetHash(), 0)},
        std::vector<CTxOut>(600, CTxOut(COIN / 100, txbuild::PayToKey(Key(2)))), Tip()->nTime + 64);
    txbuild::SignAll(large, {&coinbase});
    ASSERT_GT(large.SerializedSize(), 4096u * 4);
    AddWorkBlock({large});
    AddWorkBlocks(2);

    CBlockFileReader reader;
    LOCK(cs_main);
    CTxDB txdb("r");
    int nRead = 0;
    // The genesis block's coinbase is not indexed.
    for (const CBlockIndexEntry* pentry = pentryGenesis->pnextMain; pentry;
         pentry = pentry->pnextMain) {
        CBlock block;
        ASSERT_TRUE(ReadBlockFromDisk(block, pentry));
        for (const CTransaction& tx : block.vtx) {
            CTxIndexRecord txindex;
            ASSERT_TRUE(txdb.ReadTxIndex(tx.GetHash(), txindex));
            CTransaction txSingle;
            ASSERT_TRUE(ReadTxFromDisk(txSingle, txindex.pos));
            CTransaction txReader;
            ASSERT_TRUE(reader.ReadTx(txReader, txindex.pos));
            EXPECT_EQ(txReader.GetHash(), tx.GetHash());
            EXPECT_EQ(txReader.GetHash(), txSingle.GetHash());
            nRead++;
        }
    }
    EXPECT_EQ(nRead, 15);

    // Read again, in the other order and with the earlier answers changed by their callers:
    // what a reader hands out a second time is still what the file holds.
    std::vector<std::pair<CDiskTxPos, uint256>> vRead;
    for (const CBlockIndexEntry* pentry = pentryGenesis->pnextMain; pentry;
         pentry = pentry->pnextMain) {
        CBlock block;
        ASSERT_TRUE(ReadBlockFromDisk(block, pentry));
        for (const CTransaction& tx : block.vtx) {
            CTxIndexRecord txindex;
            ASSERT_TRUE(txdb.ReadTxIndex(tx.GetHash(), txindex));
            vRead.emplace_back(txindex.pos, tx.GetHash());
        }
    }
    for (int nPass = 0; nPass < 2; nPass++) {
        for (auto it = vRead.rbegin(); it != vRead.rend(); ++it) {
            CTransaction txReader;
            ASSERT_TRUE(reader.ReadTx(txReader, it->first));
            EXPECT_EQ(txReader.GetHash(), it->second);
            txReader.vout.clear();
            txReader.nTime++;
        }
    }

    // Past the end of the file and in a file that does not exist: the single read's failures.
    CTxIndexRecord txindex;
    ASSERT_TRUE(txdb.ReadTxIndex(large.GetHash(), txindex));
    const struct
    {
        CDiskTxPos pos;
        const char* pszError;
    } failures[] = {
        {CDiskTxPos(txindex.pos.nFile, txindex.pos.nBlockPos, 0x7000000),
         "deserialize or I/O error"},
        {CDiskTxPos(txindex.pos.nFile + 5, txindex.pos.nBlockPos, txindex.pos.nTxPos),
         "OpenBlockFile failed"},
    };
    for (const auto& failure : failures) {
        CTransaction tx;
        std::string strSingle;
        std::string strReader;
        strSingle = Errors([&] { EXPECT_FALSE(ReadTxFromDisk(tx, failure.pos)); });
        strReader = Errors([&] { EXPECT_FALSE(reader.ReadTx(tx, failure.pos)); });
        EXPECT_NE(strReader.find(failure.pszError), std::string::npos) << strReader;
        EXPECT_EQ(strReader, strSingle);
    }
}

}  // namespace
