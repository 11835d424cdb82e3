// The wallet model's backup: the file name from the save dialog reaches the copy in the file
// system's encoding, so a folder with non-ASCII letters gets the whole wallet file, and a copy
// that cannot be made answers false.
#include "qt/optionsmodel.h"
#include "qt/walletmodel.h"
#include "wallet/wallet_fixture.h"

#include <gtest/gtest.h>

#include <QString>

#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string ReadBytes(const boost::filesystem::path& path)
{
    std::ifstream in(path.string(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class WalletModelBackupTest : public WalletObjectTest
{
};

TEST_F(WalletModelBackupTest, CopiesTheWalletFileToTheChosenName)
{
    ASSERT_EQ(Open(), WALLET_LOAD_OK);
    OptionsModel options;
    WalletModel model(wallet.get(), &options);
    const QString folder =
        QString::fromStdString(home.string()) + QString::fromUtf8("/Sauvegardes été");
    ASSERT_TRUE(boost::filesystem::create_directories(folder.toStdString()));
    const QString target = folder + QString::fromUtf8("/portefeuille ü.dat");

    ASSERT_TRUE(model.copyWalletFile(target));
    const std::string strCopy = ReadBytes(target.toStdString());
    EXPECT_FALSE(strCopy.empty());
    EXPECT_EQ(strCopy, ReadBytes(FilePath("wallet.dat")));
    std::string out;
    EXPECT_TRUE(VerifiesClean(target.toStdString(), out)) << out;

    EXPECT_FALSE(model.copyWalletFile(folder + "/missing/x.dat"));
}

}  // namespace
