// The GUI program started as a new user starts it and ended the three ways a user ends it: the
// window on a fresh HOME with the files a first start leaves, and Ctrl+Q, "pelmora-cli stop" and
// SIGTERM each ending cleanly, the next start showing the balances, the history with its
// confirmations, the labels and the options as they were.
#include "guidriver.h"
#include "guipages.h"
#include "guirun.h"

#include "qt/addressbookpage.h"
#include "qt/tavringui.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <boost/filesystem/operations.hpp>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace fs = boost::filesystem;
using namespace guiaccept;

namespace {

const QString LABEL = QStringLiteral("Rent \"May\" <b>bold</b> & co");
// Enough blocks for the chain helper's coins to have matured.
constexpr int CHAIN_BLOCKS = 20;

// db5.3_verify's verdict on the directory's wallet.dat.
void ExpectWalletVerifies(const fs::path& datadir)
{
    std::string strOut;
    const int nStatus = RunProgram(
        {"/usr/bin/db5.3_verify", "-q", (datadir / "wallet.dat").string()}, strOut, 60000);
    EXPECT_EQ(nStatus, 0) << "wallet.dat does not verify: " << strOut;
}

// The first address of the receive page and its label, as the page's table shows them.
std::pair<QString, QString> FirstReceivingRow(TavrinGUI& window)
{
    PressTab(window, Qt::Key_2);
    auto* page = qobject_cast<AddressBookPage*>(CurrentPage(window));
    EXPECT_NE(page, nullptr);
    if (page == nullptr)
        return {};
    auto* table = Find<QTableView>(page, "tableView");
    if (table == nullptr || table->model() == nullptr || table->model()->rowCount() == 0)
        return {};
    const QAbstractItemModel* model = table->model();
    return {model->index(0, 1).data(Qt::EditRole).toString(),
            model->index(0, 0).data(Qt::EditRole).toString()};
}

// The run ends as the parent says: Ctrl+Q (the driver's end after the step) or the parent's way.
void EndAsTheParentSays()
{
    const char* psz = std::getenv("PELMORA_END_BY_KEY");
    if (psz == nullptr || std::string(psz) != "1")
        KeepRunning();
}

}  // namespace

GUI_STEP(NewUser)
{
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Pelmora - Wallet"));
    const QStringList& messages = SplashMessages();
    for (const char* pszText : {"Loading block index...", "Loading wallet...", "Done loading"})
        EXPECT_TRUE(messages.contains(QLatin1String(pszText)))
            << pszText
            << " not on the splash: " << messages.join(QStringLiteral(" | ")).toStdString();
    const auto [address, label] = FirstReceivingRow(window);
    EXPECT_FALSE(address.isEmpty()) << "no receiving address";
    Screenshot("window");
    Report("ADDRESS", address.toStdString());
}

TEST(GuiAccept, NewUserOnAFreshHomeGetsTheWindowAndItsFiles)
{
    Scratch scratch;
    // The README's command with no data directory named: the default one below XDG_DATA_HOME.
    GuiRun run(scratch, "NewUser", {"-connect=127.0.0.1:1", "-listen=0", "-lang=en"});
    EXPECT_FALSE(run.WaitForValue("ADDRESS").empty());
    EXPECT_EQ(run.Finish(), 0);
    const fs::path datadir = scratch.dataHome / "Pelmora";
    for (const char* pszName : {"Pelmora.conf", "wallet.dat", "debug.log"})
        EXPECT_TRUE(fs::is_regular_file(datadir / pszName)) << pszName;
    EXPECT_TRUE(fs::is_directory(datadir / "backups"));
    EXPECT_TRUE(fs::is_regular_file(scratch.SettingsFile())) << scratch.SettingsFile();
    const std::string log = ReadFile(datadir / "debug.log");
    EXPECT_NE(log.find("init message: Done loading"), std::string::npos);
    EXPECT_NE(log.find("Shutdown : done"), std::string::npos);
    ExpectWalletVerifies(datadir);
}

// The first run labels the first receiving address, changes an option and waits until the payment
// to it is confirmed; it reports what the window shows, and each later run finds it as it was.
GUI_STEP(LabelOptionAndFunds)
{
    auto [address, label] = FirstReceivingRow(window);
    ASSERT_FALSE(address.isEmpty());
    auto* page = qobject_cast<AddressBookPage*>(CurrentPage(window));
    ASSERT_NE(page, nullptr);
    auto* table = Find<QTableView>(page, "tableView");
    ASSERT_NE(table, nullptr);
    // Double-clicking the label cell edits it in place.
    const QRect cell = table->visualRect(table->model()->index(0, 0));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    QWidget* editor = QApplication::focusWidget();
    ASSERT_NE(qobject_cast<QLineEdit*>(editor), nullptr) << "no in-place editor";
    TypeInto(editor, LABEL);
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_TRUE(WaitFor(
        [&] { return table->model()->index(0, 0).data(Qt::EditRole).toString() == LABEL; }, 30000));

    // Settings > Options..., Window tab: the choice is kept in the settings store.
    QTest::keyClick(&window, Qt::Key_S, Qt::AltModifier);
    OnNextModal([](QWidget* options) {
        // Ctrl+Tab until the Window tab shows.
        auto* tabs = options->findChild<QTabWidget*>(QStringLiteral("tabWidget"));
        ASSERT_NE(tabs, nullptr);
        for (int i = 0; i < tabs->count() && tabs->currentWidget()->objectName() != "tabWindow";
             ++i)
            QTest::keyClick(tabs, Qt::Key_Tab, Qt::ControlModifier);
        auto* minimize = Find<QCheckBox>(options, "minimizeToTray");
        ASSERT_NE(minimize, nullptr);
        ASSERT_FALSE(minimize->isChecked());
        Click(minimize);
        Screenshot("options_window");
        Click(Find<QPushButton>(options, "okButton"));
    });
    QWidget* menu = QApplication::activePopupWidget();
    ASSERT_NE(menu, nullptr) << "the Settings menu did not open";
    QTest::keyClick(menu, Qt::Key_O);
    EXPECT_TRUE(WaitFor([] { return !AnsweredModals().empty(); }, 30000));
    Report("ADDRESS", address.toStdString());

    const QString paid = QString::fromStdString(FromParent("PAID"));
    EXPECT_TRUE(WaitFor(
        [&] {
            const std::vector<Row> rows = HistoryRows(window);
            const Row* row = FindRow(rows, QStringLiteral("Received with"), paid);
            return row != nullptr && row->status.contains(QStringLiteral("1 of"));
        },
        60000))
        << "the payment " << paid.toStdString() << " is not listed as confirmed";
    // The balances follow at the next poll.
    QLabel* balance = OverviewLabel(window, "labelBalance");
    EXPECT_TRUE(
        WaitFor([&] { return balance->text().startsWith(QStringLiteral("250.00")); }, 30000))
        << balance->text().toStdString();
    Screenshot("history_received");
    Report("STATE", ShownState(window));
    EndAsTheParentSays();
}

GUI_STEP(CheckKept)
{
    ExpectShownState(window, FromParent("STATE"));
    const auto [address, label] = FirstReceivingRow(window);
    EXPECT_EQ(label, LABEL);
    Screenshot("restarted");
    Report("ADDRESS", address.toStdString());
    EndAsTheParentSays();
}

TEST(GuiAccept, EachWayOfEndingKeepsFundsLabelsAndOptions)
{
    struct Case
    {
        const char* pszWay;
        std::function<void(GuiRun&, const fs::path&)> end;
    };
    const std::vector<Case> cases = {
        {"Ctrl+Q", [](GuiRun&, const fs::path&) {}},
        {"pelmora-cli stop",
         [](GuiRun&, const fs::path& datadir) {
             std::string strOut;
             EXPECT_EQ(RunProgram({PELMORA_CLI_PATH, "-datadir=" + datadir.string(), "stop"},
                                  strOut, 60000),
                       0)
                 << strOut;
         }},
        {"SIGTERM", [](GuiRun& run, const fs::path&) { run.Signal(SIGTERM); }},
    };
    const auto endEnv = [](const Case* c) {
        const bool fByKey = c == nullptr || std::string(c->pszWay) == "Ctrl+Q";
        return std::vector<std::string>{std::string("PELMORA_END_BY_KEY=") + (fByKey ? "1" : "0")};
    };
    Scratch scratch;
    LoopbackNode peer(scratch.Folder("peer"));
    ASSERT_TRUE(peer.Start());
    const std::string strBuilt = peer.Chain({"build", std::to_string(CHAIN_BLOCKS), "3600"});
    ASSERT_NE(strBuilt.find("\"height\": " + std::to_string(CHAIN_BLOCKS)), std::string::npos)
        << strBuilt;
    const fs::path datadir = scratch.Folder("gui");
    // The RPC settings in the configuration file, where pelmora-cli finds them too.
    WriteConfig(datadir, {"server=1", "rpcuser=test", "rpcpassword=secret-for-this-run",
                          "rpcport=" + std::to_string(FreePort())});
    const std::vector<std::string> vArgs = GuiArgs(datadir, peer.ConnectArg());
    std::string strAddress, strState;
    {
        GuiRun run(scratch, "LabelOptionAndFunds", vArgs, endEnv(&cases[0]));
        strAddress = run.WaitForValue("ADDRESS", 300000);
        ASSERT_FALSE(strAddress.empty()) << run.Transcript();
        const std::string strPaid = peer.Chain({"pay", strAddress, "250"});
        const size_t nAt = strPaid.find("\"txid\": \"");
        ASSERT_NE(nAt, std::string::npos) << strPaid;
        run.Tell("PAID " + strPaid.substr(nAt + 9, 64));
        strState = run.WaitForValue("STATE");
        EXPECT_NE(strState.find("Received with"), std::string::npos) << strState;
        EXPECT_NE(strState.find("250.00"), std::string::npos) << strState;
        cases[0].end(run, datadir);
        EXPECT_EQ(run.Finish(), 0);
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(std::string("after ") + cases[i].pszWay);
        const std::string log = ReadFile(datadir / "debug.log");
        size_t nDone = 0;
        for (size_t at = log.find("Shutdown : done"); at != std::string::npos;
             at = log.find("Shutdown : done", at + 1))
            ++nDone;
        EXPECT_EQ(nDone, i + 1);
        ExpectWalletVerifies(datadir);
        QSettings settings(QString::fromStdString(scratch.SettingsFile().string()),
                           QSettings::IniFormat);
        EXPECT_TRUE(settings.value(QStringLiteral("fMinimizeToTray")).toBool());

        const Case* next = i + 1 < cases.size() ? &cases[i + 1] : nullptr;
        GuiRun again(scratch, "CheckKept", vArgs, endEnv(next));
        again.Tell("STATE " + strState);
        EXPECT_EQ(again.WaitForValue("ADDRESS"), strAddress) << again.Transcript();
        if (next != nullptr)
            next->end(again, datadir);
        EXPECT_EQ(again.Finish(), 0);
    }
    EXPECT_EQ(peer.Stop(), 0);
}
