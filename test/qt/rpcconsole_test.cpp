// The debug window's console tab driven through its widgets: empty and blank lines, the history
// with its limit and the Up and Down keys, Ctrl+L, keys typed into the output, escaped echoes,
// lines that carry secrets, and what runs without a model or after the executor stopped.
#include "qt/rpcconsole.h"

#include "chain/blockindex.h"
#include "qt/clientmodel.h"
#include "qt/optionsmodel.h"
#include "qt/qt_harness.h"
#include "rpc/rpcregister.h"
#include "testonly/testresets.h"
#include "util/datadir.h"
#include "util/logging.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>

#include <fstream>
#include <sstream>

namespace {

// Every Qt message written while it lives.
class QtMessageLog
{
public:
    QtMessageLog()
    {
        // The list is static and outlives each log object, so lines left by an earlier one are
        // dropped here.
        Lines().clear();
        // Qt takes a plain function pointer here, so the lambda can capture nothing and reaches
        // the list through the static Lines(). Messages are collected and not passed on to the
        // previous handler.
        previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& text) { Lines() << text; });
    }
    ~QtMessageLog() { qInstallMessageHandler(previous); }
    static QStringList& Lines()
    {
        static QStringList lines;
        return lines;
    }

private:
    QtMessageHandler previous;
};

// Shows a console window over a client model with the Console tab in front. The tests type into
// its widgets, found by object name, and read the results back from the output document and
// commandHistory().
class ConsoleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ClearBlockIndexForTests();
        RegisterNodeRpcCommands();
        model = std::make_unique<ClientModel>(&options);
        console = std::make_unique<RPCConsole>();
        console->setClientModel(model.get());
        console->show();
        console->activateWindow();
        QApplication::setActiveWindow(console.get());
        // Keyboard focus and shortcuts need an active window. A fatal failure in SetUp keeps the
        // test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowActive(console.get()));
        // A widget on a hidden tab page cannot hold the focus, so the tab with the command line
        // has to be in front.
        tabs()->setCurrentWidget(console->findChild<QWidget*>(QStringLiteral("tab_console")));
    }
    void TearDown() override
    {
        // The console was given a raw pointer to the model, so it goes first.
        console.reset();
        model.reset();
    }

    QLineEdit* line() const { return console->findChild<QLineEdit*>(QStringLiteral("lineEdit")); }
    QTextEdit* output() const
    {
        return console->findChild<QTextEdit*>(QStringLiteral("messagesWidget"));
    }
    QTabWidget* tabs() const
    {
        return console->findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    }
    // Rows of the output: each is a table of its own.
    int Rows() const { return output()->document()->rootFrame()->childFrames().size(); }
    // The keys add to whatever the line already holds, so a test that types part of a command must
    // account for it.
    void Enter(const QString& text)
    {
        QTest::keyClicks(line(), text);
        QTest::keyClick(line(), Qt::Key_Return);
    }
    // Waits for the replies of the lines entered so far (one row each, plus the echoes).
    bool WaitForRows(int n)
    {
        // qWaitFor runs the event loop while it waits, which lets replies arrive; a plain sleep on
        // this thread would hold them up.
        return QTest::qWaitFor([&] { return Rows() >= n; }, 5000);
    }

    OptionsModel options;
    std::unique_ptr<ClientModel> model;
    std::unique_ptr<RPCConsole> console;
};

TEST_F(ConsoleTest, EmptyAndBlankLinesAndTheStyleOfTheOutput)
{
    EXPECT_EQ(Rows(), 1) << "the welcome text";
    EXPECT_EQ(output()->document()->defaultStyleSheet().size(), 197);
    EXPECT_EQ(output()->document()->defaultStyleSheet(),
              QStringLiteral("table { }td.time { color: #808080; padding-top: 3px; } td.message { "
                             "font-family: monospace; font-size: 12px; } td.cmd-request { color: "
                             "#006060; } td.cmd-error { color: red; } b { color: #006060; } "));
    // The spy counts lines handed on for execution, which the number of rows alone would not tell.
    QSignalSpy requests(console.get(), &RPCConsole::cmdRequest);
    QTest::keyClick(line(), Qt::Key_Return);
    EXPECT_EQ(Rows(), 1);
    EXPECT_EQ(requests.count(), 0);
    EXPECT_TRUE(console->commandHistory().isEmpty());
    // Three blanks are not an empty line: they are echoed, requested and kept in the history, but
    // bring no reply.
    Enter(QStringLiteral("   "));
    EXPECT_EQ(requests.count(), 1);
    EXPECT_EQ(Rows(), 2) << "echoed";
    // There is no event to wait for when nothing should come, so a fixed half second gives a late
    // reply the time to show up.
    QTest::qWait(500);
    EXPECT_EQ(Rows(), 2) << "and no reply";
    EXPECT_EQ(console->commandHistory(), QStringList{QStringLiteral("   ")});
    // Markup typed is shown as text; the welcome row alone is HTML.
    Enter(QStringLiteral("<b>x</b>"));
    // The welcome text, the echo of the blanks, the echo of this line and its error reply make
    // four.
    ASSERT_TRUE(WaitForRows(4));
    // Had the echo been taken as HTML, the plain text would hold only the x without its tags.
    EXPECT_TRUE(output()->toPlainText().contains(QStringLiteral("<b>x</b>")));
    EXPECT_TRUE(output()->toPlainText().contains(QStringLiteral("Method not found (code -32601)")));
}

TEST_F(ConsoleTest, HistoryKeepsTheNewestFiftyAndTheArrowsWalkIt)
{
    // One line more than the limit, so x1 falls out and x2 to x51 remain, which is 50 entries.
    for (int i = 1; i <= 51; ++i)
        Enter(QStringLiteral("x%1").arg(i));
    ASSERT_EQ(console->commandHistory().size(), RPCConsole::MAX_HISTORY_ENTRIES);
    EXPECT_EQ(console->commandHistory().first(), QStringLiteral("x2"));
    EXPECT_EQ(console->commandHistory().last(), QStringLiteral("x51"));
    QTest::keyClick(line(), Qt::Key_Up);
    EXPECT_EQ(line()->text(), QStringLiteral("x51"));
    QTest::keyClick(line(), Qt::Key_Up);
    EXPECT_EQ(line()->text(), QStringLiteral("x50"));
    // The first Down goes from x50 to x51, the second leaves the history and empties the line.
    QTest::keyClick(line(), Qt::Key_Down);
    QTest::keyClick(line(), Qt::Key_Down);
    EXPECT_EQ(line()->text(), QString()) << "past the newest";
    QTest::keyClick(line(), Qt::Key_Down);
    EXPECT_EQ(line()->text(), QString());
    // More presses than there are entries, to show that the walk stops at the oldest and does not
    // wrap around.
    for (int i = 0; i < 60; ++i)
        QTest::keyClick(line(), Qt::Key_Up);
    EXPECT_EQ(line()->text(), QStringLiteral("x2")) << "the oldest kept";
    // Back two and enter: the two newest go, the entered line is the newest.
    for (int i = 0; i < 60; ++i)
        QTest::keyClick(line(), Qt::Key_Down);
    QTest::keyClick(line(), Qt::Key_Up);
    QTest::keyClick(line(), Qt::Key_Up);
    ASSERT_EQ(line()->text(), QStringLiteral("x50"));
    QTest::keyClick(line(), Qt::Key_Return);
    const QStringList& history = console->commandHistory();
    // Entering the recalled x50 removes x50 and x51 from the 50 entries, leaving x2 to x49, which
    // is 48; the entered x50 makes 49. With x2 at index 0, x49 is at index 47.
    ASSERT_EQ(history.size(), 49);
    EXPECT_EQ(history.last(), QStringLiteral("x50"));
    EXPECT_EQ(history.at(47), QStringLiteral("x49"));
    // 51 typed lines and the recalled one make 52, each with an echo and a reply, so 105 rows with
    // the welcome text. Waiting for them here keeps a late reply from adding a row after the
    // clear.
    ASSERT_TRUE(WaitForRows(1 + 2 * 52));
    // Ctrl+L clears the output and the history and shows the welcome text again.
    // A button's shortcut clicks it with its short animation.
    QTest::keyClick(line(), Qt::Key_L, Qt::ControlModifier);
    QTest::qWait(300);
    EXPECT_EQ(Rows(), 1);
    EXPECT_TRUE(console->commandHistory().isEmpty());
    EXPECT_TRUE(
        output()->toPlainText().contains(QStringLiteral("Welcome to the Pelmora RPC console.")));
}

TEST_F(ConsoleTest, KeysTypedIntoTheOutputGoToTheCommandLine)
{
    output()->setFocus();
    // QTest sends keys to the widget it is given, not to the one with the focus, so all three
    // letters reach the output even after the focus has moved to the line.
    QTest::keyClicks(output(), QStringLiteral("get"));
    QCoreApplication::processEvents();
    EXPECT_EQ(line()->text(), QStringLiteral("get"));
    EXPECT_TRUE(line()->hasFocus());
    output()->setFocus();
    QTest::keyClick(output(), Qt::Key_Tab);
    QCoreApplication::processEvents();
    EXPECT_EQ(line()->text(), QStringLiteral("get")) << "Tab stays with the output";
    // A paste goes to the line.
    QApplication::clipboard()->setText(QStringLiteral("info"));
    output()->setFocus();
    QTest::keyClick(output(), Qt::Key_V, Qt::ControlModifier);
    QCoreApplication::processEvents();
    // The pasted text is appended to the "get" still in the line.
    EXPECT_EQ(line()->text(), QStringLiteral("getinfo"));
}

TEST_F(ConsoleTest, ASecretLeavesNoTraceInTheEchoTheHistoryOrTheLogs)
{
    const QString strSecret = QStringLiteral("Tr0ub4dor&3");
    QtMessageLog messages;
    // The log of this test's own data directory.
    ResetDebugLogForTests();
    SettleDebugLogLocation();
    LogFormatted("console test start\n");
    // The secret stands once in quotes, once bare and once behind a subcommand, so masking cannot
    // depend on one position or on quoting.
    Enter(QStringLiteral("walletpassphrase \"%1\" 60").arg(strSecret));
    Enter(QStringLiteral("importprivkey %1 label").arg(strSecret));
    Enter(QStringLiteral("masternode start-alias %1").arg(strSecret));
    Enter(QStringLiteral("getinfo"));
    // The welcome text plus an echo and a reply for each of the four lines, nine rows in all.
    ASSERT_TRUE(WaitForRows(1 + 2 * 4));
    const QString strShown = output()->toPlainText();
    EXPECT_FALSE(strShown.contains(strSecret)) << strShown.toStdString();
    // Each parameter becomes one ellipsis in brackets, the quoted one included, and the harmless
    // 60 is masked as well.
    EXPECT_TRUE(strShown.contains(QStringLiteral("walletpassphrase (\u2026) (\u2026)")));
    EXPECT_TRUE(strShown.contains(QStringLiteral("importprivkey (\u2026) (\u2026)")));
    EXPECT_TRUE(strShown.contains(QStringLiteral("masternode (\u2026) (\u2026)")));
    // The executor got the line as typed: without a wallet the command is not there at all.
    EXPECT_TRUE(strShown.contains(QStringLiteral("Method not found (disabled) (code -32601)")));
    // The three lines with the secret are left out of the history altogether, not stored in masked
    // form.
    EXPECT_EQ(console->commandHistory(), QStringList{QStringLiteral("getinfo")});
    for (const QString& text : QtMessageLog::Lines())
        EXPECT_FALSE(text.contains(strSecret)) << text.toStdString();
    // Written after the commands and looked for below: without this marker, a missing or wrong log
    // file would pass as one free of the secret.
    LogFormatted("console test end\n");
    std::ifstream log((ResolveDataDir(true) / "debug.log").string());
    std::stringstream ss;
    ss << log.rdbuf();
    ASSERT_NE(ss.str().find("console test end"), std::string::npos) << "the log was written";
    EXPECT_EQ(ss.str().find(strSecret.toStdString()), std::string::npos);
    ResetDebugLogForTests();
}

TEST_F(ConsoleTest, NothingRunsWithoutAModelOrAfterTheExecutorStopped)
{
    QSignalSpy requests(console.get(), &RPCConsole::cmdRequest);
    console->setClientModel(nullptr);
    EXPECT_FALSE(line()->isEnabled());
    console->setClientModel(model.get());
    EXPECT_TRUE(line()->isEnabled());
    Enter(QStringLiteral("help"));
    EXPECT_EQ(requests.count(), 1);
    console->stopExecutorThread();
    EXPECT_FALSE(line()->isEnabled());
    // A disabled line edit ignores key events, so neither the text nor Return gets through and the
    // count stays at one.
    Enter(QStringLiteral("help"));
    EXPECT_EQ(requests.count(), 1);
    // A window of its own hides on Escape.
    QTest::keyClick(console.get(), Qt::Key_Escape);
    EXPECT_FALSE(console->isVisible());
}

TEST(ConsoleFormatTest, ByteCounts)
{
    // Values on both sides of each unit's limit. The division drops the remainder, so 2047 bytes
    // are still 1 KB, and GB is the largest unit: 5 * 1024 GB stays 5120 GB.
    const std::vector<std::pair<quint64, const char*>> cases = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1 KB"},
        {2047, "1 KB"},
        {1048575, "1023 KB"},
        {1048576, "1 MB"},
        {1073741823, "1023 MB"},
        {1073741824, "1 GB"},
        {5497558138880ULL, "5120 GB"},
    };
    for (const auto& [bytes, pszText] : cases)
        EXPECT_EQ(RPCConsole::formatByteCount(bytes), QString::fromLatin1(pszText)) << bytes;
}

}  // namespace
