// The debug console and the second start of the program, on a lone node: commands answered,
// secrets typed into the console masked, kept out of its history and out of the log and the
// settings store, a ban set from the console in the ban list; a second start with a payment URI
// handing it to the running window, one without refused by the data directory's lock.
#include "guidriver.h"
#include "guirun.h"

#include "qt/addressbookpage.h"
#include "qt/rpcconsole.h"
#include "qt/sendcoinsdialog.h"
#include "qt/sendcoinsentry.h"
#include "qt/tavrinamountfield.h"
#include "qt/tavringui.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>

#include <boost/filesystem/operations.hpp>

#include <chrono>

namespace fs = boost::filesystem;
using namespace guiaccept;

namespace {

const char* const PASSPHRASE = "Correct horse 7 battery staple";
const char* const PRIVKEY_TEXT = "7Kb8SecretKeyTextNeverLogged29xQ";

// Types the command and Return into the console; gives what the console added for the request
// and its reply.
QString RunInConsole(QWidget* console, const QString& command)
{
    auto* edit = Find<QLineEdit>(console, "lineEdit");
    auto* messages = Find<QTextEdit>(console, "messagesWidget");
    if (edit == nullptr || messages == nullptr)
        return QString();
    // Each message is a table of its own: the request's echo at once, the reply from the
    // executor thread.
    const auto tables = [messages] {
        return messages->document()->rootFrame()->childFrames().size();
    };
    const int nBefore = tables();
    const QString before = messages->toPlainText();
    TypeInto(edit, command);
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(WaitFor([&] { return tables() >= nBefore + 2; }, 30000)) << command.toStdString();
    return messages->toPlainText().mid(before.size());
}

}  // namespace

GUI_STEP(Console)
{
    RPCConsole* console = OpenDebugWindow(window);
    ASSERT_NE(console, nullptr);
    Activate(console);
    ShowTab(console, "tab_console");

    const QString count = RunInConsole(console, QStringLiteral("getblockcount"));
    EXPECT_TRUE(count.contains(QStringLiteral("getblockcount"))) << count.toStdString();
    EXPECT_TRUE(count.trimmed().endsWith(QStringLiteral("0"))) << count.toStdString();
    const QString help = RunInConsole(console, QStringLiteral("help"));
    for (const char* pszCommand : {"getblockcount", "getinfo", "setban"})
        EXPECT_TRUE(help.contains(QLatin1String(pszCommand))) << pszCommand;
    Screenshot("help");

    const QString unlock = RunInConsole(
        console, QStringLiteral("walletpassphrase \"%1\" 60").arg(QLatin1String(PASSPHRASE)));
    EXPECT_TRUE(unlock.contains(QStringLiteral("walletpassphrase (\u2026) (\u2026)")))
        << unlock.toStdString();
    const QString import = RunInConsole(
        console, QStringLiteral("importprivkey %1 mine").arg(QLatin1String(PRIVKEY_TEXT)));
    EXPECT_TRUE(import.contains(QStringLiteral("importprivkey (\u2026) (\u2026)")))
        << import.toStdString();
    auto* messages = Find<QTextEdit>(console, "messagesWidget");
    ASSERT_NE(messages, nullptr);
    for (const char* pszSecret : {PASSPHRASE, PRIVKEY_TEXT})
        EXPECT_FALSE(messages->toHtml().contains(QLatin1String(pszSecret))) << pszSecret;
    Screenshot("secrets_masked");

    // Up walks back through help and getblockcount only.
    auto* edit = Find<QLineEdit>(console, "lineEdit");
    ASSERT_NE(edit, nullptr);
    QStringList walked;
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(edit, Qt::Key_Up);
        walked << edit->text();
    }
    EXPECT_EQ(walked,
              (QStringList{QStringLiteral("help"), QStringLiteral("getblockcount"),
                           QStringLiteral("getblockcount"), QStringLiteral("getblockcount")}));
    TypeInto(edit, QString());

    const QString ban = RunInConsole(console, QStringLiteral("setban 127.0.0.2 add"));
    ShowTab(console, "tab_peers");
    auto* bans = Find<QTableView>(console, "banlistWidget");
    ASSERT_NE(bans, nullptr) << "the ban list is not shown after " << ban.toStdString();
    EXPECT_TRUE(WaitFor(
        [&] {
            const QAbstractItemModel* model = bans->model();
            return model != nullptr && model->rowCount() == 1 &&
                   model->index(0, 0).data().toString().startsWith(QStringLiteral("127.0.0.2"));
        },
        30000));
    Screenshot("console_ban_listed");
    console->close();
}

TEST(GuiAccept, ConsoleAnswersMasksSecretsAndBans)
{
    Scratch scratch;
    const fs::path datadir = scratch.Folder("gui");
    GuiRun run(scratch, "Console", GuiArgs(datadir));
    EXPECT_EQ(run.Finish(), 0);
    const std::string log = ReadFile(datadir / "debug.log");
    const std::string settings = ReadFile(scratch.SettingsFile());
    EXPECT_NE(log.find("Shutdown : done"), std::string::npos);
    EXPECT_FALSE(settings.empty());
    for (const char* pszSecret : {PASSPHRASE, PRIVKEY_TEXT}) {
        EXPECT_EQ(log.find(pszSecret), std::string::npos) << pszSecret;
        EXPECT_EQ(settings.find(pszSecret), std::string::npos) << pszSecret;
    }
}

// The running window: reports its address, then shows the send page each hand-over fills.
GUI_STEP(Primary)
{
    PressTab(window, Qt::Key_2);
    auto* page = qobject_cast<AddressBookPage*>(CurrentPage(window));
    ASSERT_NE(page, nullptr);
    auto* table = Find<QTableView>(page, "tableView");
    ASSERT_NE(table, nullptr);
    ASSERT_GT(table->model()->rowCount(), 0);
    Report("ADDRESS", table->model()->index(0, 1).data(Qt::EditRole).toString().toStdString());
    for (const char* pszAmount : {"1.00", "2.50"}) {
        const std::string strAddress = FromParent("HANDED");
        QString seen = QStringLiteral("not the send page");
        // The send page with the address and the amount, once the hand-over arrived.
        const bool fShown = WaitFor(
            [&] {
                auto* send = qobject_cast<SendCoinsDialog*>(CurrentPage(window));
                if (send == nullptr)
                    return false;
                // A later hand-over fills an entry of its own.
                seen.clear();
                for (SendCoinsEntry* entry : send->findChildren<SendCoinsEntry*>()) {
                    auto* payTo = entry->findChild<QLineEdit*>(QStringLiteral("payTo"));
                    auto* amount =
                        entry->findChild<TavrinAmountField*>(QStringLiteral("payAmount"));
                    auto* spin = amount != nullptr ? amount->findChild<QDoubleSpinBox*>() : nullptr;
                    if (payTo == nullptr || spin == nullptr)
                        continue;
                    seen +=
                        payTo->text() + QStringLiteral(" / ") + spin->text() + QStringLiteral("; ");
                    if (payTo->text().toStdString() == strAddress &&
                        spin->text() == QLatin1String(pszAmount))
                        return true;
                }
                return false;
            },
            20000);
        EXPECT_TRUE(fShown) << pszAmount << " shown as " << seen.toStdString();
        Screenshot(std::string(pszAmount) == "1.00" ? "handed_over" : "handed_over_again");
        Report("SHOWN", fShown ? "yes" : "no");
    }
}

GUI_STEP(NeverShown)
{
    ADD_FAILURE() << "a second instance showed its window";
}

TEST(GuiAccept, SecondStartHandsItsUriOverOrIsRefused)
{
    Scratch scratch;
    const fs::path datadir = scratch.Folder("gui");
    GuiRun primary(scratch, "Primary", GuiArgs(datadir));
    const std::string strAddress = primary.WaitForValue("ADDRESS");
    ASSERT_FALSE(strAddress.empty()) << primary.Transcript();

    const auto handOver = [&](const std::string& strAmount) {
        std::vector<std::string> vArgs = GuiArgs(datadir);
        vArgs.push_back("pelmora:" + strAddress + "?amount=" + strAmount);
        const auto start = std::chrono::steady_clock::now();
        GuiRun second(scratch, "NeverShown", vArgs);
        EXPECT_EQ(second.Finish(30000), 0);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
        // A message on a local socket: a start that waits out a time-out or loads the wallet
        // misses this by far.
        EXPECT_LT(ms, 2000) << "the hand-over with amount " << strAmount << " took " << ms << " ms";
        std::cout << "hand-over with amount " << strAmount << " ended after " << ms << " ms\n";
        primary.Tell("HANDED " + strAddress);
        EXPECT_EQ(primary.WaitForValue("SHOWN", 30000), "yes");
    };
    handOver("1");

    // Without a URI the second start meets the lock: its error box is answered and it fails.
    {
        GuiRun refused(scratch, "NeverShown", GuiArgs(datadir), {"PELMORA_GUI_ANSWERS=OK"});
        EXPECT_EQ(refused.Finish(60000), 1);
        EXPECT_NE(refused.Transcript().find("Cannot obtain a lock on data directory"),
                  std::string::npos)
            << refused.Transcript();
    }
    // The first window still takes hand-overs.
    handOver("2.5");
    EXPECT_EQ(primary.Finish(), 0);
    EXPECT_NE(ReadFile(datadir / "debug.log").find("Shutdown : done"), std::string::npos);
}
