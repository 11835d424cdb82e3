// The models' answers while another thread holds the core's locks: the coin-control maturity
// check, the transaction lookups, the selected outputs, the history row's details page (also as
// the details window shows it) and the peer check answer their last reading, or say the core is
// busy, and never wait; once the locks are free they read afresh.
#include "qt/clientmodel.h"
#include "qt/transactiondescdialog.h"
#include "qt/transactiontablemodel.h"
#include "support/busylock.h"
#include "walletpages_fixture.h"

#include "net/net.h"
#include "wallet/wallet.h"

#include <QTextEdit>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

using namespace pagetest;
using testsupport::BusyLock;
using M = TransactionTableModel;

namespace {

// Long enough for any of the calls below, short enough that one that waits ends the test.
constexpr std::chrono::milliseconds kHold(3000);

class ModelsBusyTest : public WalletPageTest
{
public:
    // Runs fn while the lock is held on another thread; false when fn had to wait for it.
    template <typename Mutex>
    static bool WhileHeld(Mutex& mutex, const std::function<void()>& fn)
    {
        BusyLock<Mutex> busy(mutex, kHold);
        fn();
        return busy.stillHeld();
    }

    // Runs fn under each of the two locks the wallet's queries need, held elsewhere.
    void UnderEachBusyLock(const std::function<void(const char*)>& fn)
    {
        EXPECT_TRUE(WhileHeld(cs_main, [&] { fn("cs_main"); })) << "waited for cs_main";
        EXPECT_TRUE(WhileHeld(fixture.wallet->cs_wallet, [&] { fn("cs_wallet"); }))
            << "waited for cs_wallet";
    }

    QModelIndex RowOf(const std::string& name) const
    {
        M* model = walletModel->transactionModel();
        const QString hash = QString::fromStdString(fixture.tx.at(name).ToString());
        for (int i = 0; i < model->rowCount(); i++) {
            if (model->index(i, 0).data(M::TxHashTextRole).toString() == hash)
                return model->index(i, 0);
        }
        return QModelIndex();
    }
};

}  // namespace

TEST_F(ModelsBusyTest, TheMaturityCheckAnswersItsLastReadingOfEachStake)
{
    const struct
    {
        const char* pszTx;
        bool fImmature;
    } cases[] = {
        {"coinstake_immature", true},
        {"coinstake_mature", false},
        {"receive", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszTx);
        // Looked up first: the fixture's lookup takes cs_wallet.
        const CWalletTx& wtx = fixture.Wtx(c.pszTx);
        EXPECT_EQ(walletModel->isImmatureStake(wtx), c.fImmature);
        UnderEachBusyLock([&](const char* pszLock) {
            EXPECT_EQ(walletModel->isImmatureStake(wtx), c.fImmature) << pszLock;
        });
    }
    // The reading follows the chain once the locks are free: a longer maturity makes the old
    // stake young again, but not while the chain is busy.
    const CWalletTx& mature = fixture.Wtx("coinstake_mature");
    WITH_LOCK(cs_main, fixture.chain.nMaturity = 1000);
    UnderEachBusyLock([&](const char* pszLock) {
        EXPECT_FALSE(walletModel->isImmatureStake(mature)) << pszLock;
    });
    EXPECT_TRUE(walletModel->isImmatureStake(mature));
    WITH_LOCK(cs_main, fixture.chain.nMaturity = 10);
}

TEST_F(ModelsBusyTest, AStakeNeverReadCountsAsMatureWhileTheChainIsBusy)
{
    const CWalletTx& wtx = fixture.Wtx("coinstake_immature");
    EXPECT_TRUE(WhileHeld(cs_main, [&] { EXPECT_FALSE(walletModel->isImmatureStake(wtx)); }));
    EXPECT_TRUE(walletModel->isImmatureStake(wtx));
}

TEST_F(ModelsBusyTest, ALookupAnswersTheTransactionsFoundBeforeWhileTheChainIsBusy)
{
    const uint256 found = fixture.tx.at("receive");
    const uint256 unread = fixture.tx.at("send");
    const uint256 unknown(std::string("ab"));
    CTransaction tx;
    ASSERT_TRUE(walletModel->lookupTransaction(found, tx));
    ASSERT_EQ(tx.GetHash(), found);
    EXPECT_FALSE(walletModel->lookupTransaction(unknown, tx));
    EXPECT_TRUE(WhileHeld(cs_main, [&] {
        CTransaction busyTx;
        EXPECT_TRUE(walletModel->lookupTransaction(found, busyTx));
        EXPECT_EQ(busyTx.GetHash(), found);
        EXPECT_FALSE(walletModel->lookupTransaction(unread, busyTx));
        EXPECT_FALSE(walletModel->lookupTransaction(unknown, busyTx));
    }));
    ASSERT_TRUE(walletModel->lookupTransaction(unread, tx));
    EXPECT_EQ(tx.GetHash(), unread);
}

TEST_F(ModelsBusyTest, TheSelectedOutputsSayTheWalletIsBusyAndAddNothing)
{
    const std::vector<COutPoint> outpoints = {fixture.Out("receive", 1)};
    UnderEachBusyLock([&](const char* pszLock) {
        std::vector<CSpendableOutput> outputs;
        EXPECT_FALSE(walletModel->outputsForOutpoints(outpoints, outputs)) << pszLock;
        EXPECT_TRUE(outputs.empty()) << pszLock;
    });
    std::vector<CSpendableOutput> outputs;
    ASSERT_TRUE(walletModel->outputsForOutpoints(outpoints, outputs));
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs[0].tx->GetHash(), fixture.tx.at("receive"));
}

TEST_F(ModelsBusyTest, TheChainCheckSeesOnlyAHeldChainLock)
{
    EXPECT_FALSE(walletModel->chainBusy());
    EXPECT_TRUE(WhileHeld(cs_main, [&] { EXPECT_TRUE(walletModel->chainBusy()); }));
    EXPECT_TRUE(
        WhileHeld(fixture.wallet->cs_wallet, [&] { EXPECT_FALSE(walletModel->chainBusy()); }));
}

TEST_F(ModelsBusyTest, TheDetailsPageIsTheLastOneReadWhileTheCoreIsBusy)
{
    const QModelIndex read = RowOf("receive");
    const QModelIndex unread = RowOf("send");
    ASSERT_TRUE(read.isValid());
    ASSERT_TRUE(unread.isValid());
    const QString page = read.data(M::DetailsHtmlRole).toString();
    ASSERT_TRUE(page.contains(QString::fromStdString(fixture.tx.at("receive").ToString())));
    UnderEachBusyLock([&](const char* pszLock) {
        EXPECT_EQ(read.data(M::DetailsHtmlRole).toString(), page) << pszLock;
        // A row never read has no page to show yet.
        EXPECT_EQ(unread.data(M::DetailsHtmlRole).toString(), QString()) << pszLock;
        // The details window opened meanwhile shows the page read last.
        TransactionDescDialog dialog(read);
        auto* text = dialog.findChild<QTextEdit*>("detailText");
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(text->toPlainText().contains(
            QString::fromStdString(fixture.tx.at("receive").ToString())))
            << pszLock;
    });
    const QString unreadPage = unread.data(M::DetailsHtmlRole).toString();
    EXPECT_TRUE(unreadPage.contains(QString::fromStdString(fixture.tx.at("send").ToString())));
}

TEST_F(ModelsBusyTest, ThePeerCheckCountsABusyNodeListAsPeersUnknown)
{
    ASSERT_TRUE(WITH_LOCK(cs_vNodes, vNodes.empty()));
    EXPECT_TRUE(ClientModel::seesNoPeers());
    EXPECT_TRUE(WhileHeld(cs_vNodes, [&] { EXPECT_FALSE(ClientModel::seesNoPeers()); }));
}

TEST_F(ModelsBusyTest, ANodeLookupAnswersNothingNewWhileTheChainIsBusy)
{
    // Without a wallet the lookup asks the node, which knows none of the fixture's transactions.
    CTransaction tx;
    EXPECT_TRUE(WhileHeld(cs_main, [&] {
        EXPECT_FALSE(ClientModel::lookupTransaction(fixture.tx.at("receive"), tx));
    }));
}
