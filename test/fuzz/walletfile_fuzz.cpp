// A damaged or hostile wallet file as the loader reads it. The input is a list of records, each
// a key and a value as length-prefixed byte strings (a trailing partial record is dropped); they
// are written as they are into a fresh wallet file, which the wallet then loads through the
// node's own start-up load. Whatever the verdict, nothing escapes; a file that loads cleanly
// loads cleanly again into a second wallet, with what the first load wrote back into it.
#include <cstdint>
#include <cstdlib>
#include <ios>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "peermessage_fuzz.h"
#include "wallet/db.h"
#include "wallet/wallet.h"
#include "wallet/walletdb.h"

namespace {

const std::string WALLET_FILE = "fuzz-wallet.dat";

std::vector<std::pair<std::vector<unsigned char>, std::vector<unsigned char>>> ReadRecords(
    const uint8_t* data, size_t size)
{
    std::vector<std::pair<std::vector<unsigned char>, std::vector<unsigned char>>> vRecords;
    CDataStream ss(data, data + size, DB_STREAM_TYPE, DB_STREAM_VERSION);
    try {
        while (!ss.empty()) {
            std::vector<unsigned char> vchKey, vchValue;
            ss >> vchKey >> vchValue;
            vRecords.emplace_back(std::move(vchKey), std::move(vchValue));
        }
    } catch (const std::ios_base::failure&) {
    }
    return vRecords;
}

WalletLoadResult LoadInto(CWallet& wallet)
{
    bool fFirstRun = false;
    const WalletLoadResult result = wallet.LoadWallet(fFirstRun);
    FUZZ_CHECK(result >= WALLET_LOAD_OK && result <= WALLET_LOAD_NEEDS_REWRITE);
    return result;
}

// The database environment closes before the data folder goes (the exit handlers run last first).
void SetUp()
{
    peerfuzz::SetUp();
    std::atexit([] { dbEnvMain.Close(); });
}

}  // namespace

FUZZ_SETUP(SetUp())

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        CDB db(WALLET_FILE, "cr+");
        for (const auto& [vchKey, vchValue] : ReadRecords(data, size)) {
            // The library refuses an empty key; such a record cannot be in a file.
            if (!vchKey.empty())
                FUZZ_CHECK(db.WriteRawBytes(vchKey, vchValue, true) == 0);
        }
    }
    WalletLoadResult first;
    {
        CWallet wallet(WALLET_FILE);
        first = LoadInto(wallet);
    }
    if (first == WALLET_LOAD_OK) {
        CWallet wallet(WALLET_FILE);
        FUZZ_CHECK(LoadInto(wallet) == WALLET_LOAD_OK);
    }
    FUZZ_CHECK(dbEnvMain.RemoveDatabaseFile(WALLET_FILE));
    return 0;
}
