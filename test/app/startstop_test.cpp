// The GUI program started as a new user starts it and ended the three ways a user ends it: the
// window on a fresh HOME with the files a first start leaves, and Ctrl+Q, "pelmora-cli stop" and
// SIGTERM each ending cleanly with the wallet, its labels and the options as they were.
#include "guidriver.h"
#include "guirun.h"

#include "qt/addressbookpage.h"
#include "qt/tavringui.h"

#include <QAbstractItemModel>
#include <QCheckBox>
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

namespace fs = boost::filesystem;
using namespace guiaccept;

namespace {

const QString LABEL = QStringLiteral("Rent \"May\" <b>bold</b> & co");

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

// The first run labels the first receiving address and changes an option, the program then ends
// as the parent says; the second run finds both as they were.
GUI_STEP(LabelAndOption)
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
        [&] { return table->model()->index(0, 0).data(Qt::EditRole).toString() == LABEL; }, 5000));

    // Settings > Options..., Display tab: the unit choice is kept in the settings store.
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
        Click(Find<QPushButton>(options, "okButton"));
    });
    QWidget* menu = QApplication::activePopupWidget();
    ASSERT_NE(menu, nullptr) << "the Settings menu did not open";
    QTest::keyClick(menu, Qt::Key_O);
    EXPECT_TRUE(WaitFor([] { return !AnsweredModals().empty(); }, 10000));
    Report("ADDRESS", address.toStdString());
    // Ctrl+Q (the driver's default end) or the parent's way.
    if (std::string(std::getenv("PELMORA_END_BY_KEY")) != "1")
        KeepRunning();
}

GUI_STEP(CheckLabelAndOption)
{
    const auto [address, label] = FirstReceivingRow(window);
    EXPECT_EQ(label, LABEL);
    Report("ADDRESS", address.toStdString());
}

TEST(GuiAccept, EachWayOfEndingKeepsWalletLabelsAndOptions)
{
    struct Case
    {
        const char* pszWay;
        std::function<void(GuiRun&, const fs::path&)> end;
    };
    const Case cases[] = {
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWay);
        Scratch scratch;
        const fs::path datadir = scratch.Folder("gui");
        // The RPC settings in the configuration file, where pelmora-cli finds them too.
        WriteConfig(datadir, {"server=1", "rpcuser=test", "rpcpassword=secret-for-this-run",
                              "rpcport=" + std::to_string(FreePort())});
        const std::vector<std::string> vArgs = GuiArgs(datadir);
        std::string strAddress;
        {
            GuiRun run(scratch, "LabelAndOption", vArgs,
                       {std::string("PELMORA_END_BY_KEY=") +
                        (std::string(c.pszWay) == "Ctrl+Q" ? "1" : "0")});
            strAddress = run.WaitForValue("ADDRESS");
            ASSERT_FALSE(strAddress.empty()) << run.Transcript();
            c.end(run, datadir);
            EXPECT_EQ(run.Finish(), 0);
        }
        const std::string log = ReadFile(datadir / "debug.log");
        EXPECT_NE(log.find("Shutdown : done"), std::string::npos);
        ExpectWalletVerifies(datadir);
        QSettings settings(QString::fromStdString(scratch.SettingsFile().string()),
                           QSettings::IniFormat);
        EXPECT_TRUE(settings.value(QStringLiteral("fMinimizeToTray")).toBool());

        GuiRun again(scratch, "CheckLabelAndOption", GuiArgs(datadir));
        EXPECT_EQ(again.WaitForValue("ADDRESS"), strAddress);
        EXPECT_EQ(again.Finish(), 0);
    }
}
