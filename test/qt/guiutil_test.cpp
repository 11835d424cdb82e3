/*
 * Checks the GUI's helper functions for formatting, escaping, file names, address input and
 * dialogs against fixed results. Most tests run a table of inputs through one function and compare
 * the exact text, converted by S. Recorder objects answer the file and message dialogs in place of
 * a user and keep what was asked, so no test waits for input. The clipboard and the "theme"
 * setting are shared state that their tests change and do not restore.
 */
#include "qt/guiutil.h"

#include "qt/promptseam.h"

#include "qt/qt_harness.h"
#include "qt/tavrinaddressvalidator.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QSettings>
#include <QStandardItemModel>
#include <QTableView>

#include <thread>

namespace {
// Converts to UTF-8 so that a failed comparison prints readable text and results can be compared
// with plain string literals.
std::string S(const QString& text)
{
    return text.toStdString();
}
}  // namespace

TEST(GUIUtil, FormatDuration)
{
    // Parts that are zero are left out, except that a duration of 0 reads "0 s". 90061 is 86400 +
    // 3600 + 60 + 1 and shows all four units, while 86401 goes straight from days to seconds.
    const std::pair<int, const char*> cases[] = {
        {0, "0 s"},         {59, "59 s"},
        {60, "1 m"},        {61, "1 m 1 s"},
        {3600, "1 h"},      {3661, "1 h 1 m 1 s"},
        {86400, "1 d"},     {90061, "1 d 1 h 1 m 1 s"},
        {86401, "1 d 1 s"}, {172800 + 120, "2 d 2 m"},
    };
    for (const auto& [nSeconds, pszExpected] : cases)
        EXPECT_EQ(S(GUIUtil::formatDuration(nSeconds)), pszExpected) << nSeconds;
}

TEST(GUIUtil, FormatPingAndClockOffset)
{
    // To the microsecond a ping is timed in, at least three decimals.
    const std::pair<double, const char*> pings[] = {
        {0, "N/A"},
        {0.0504, "0.0504 s"},
        {1.5, "1.500 s"},
        {0.000125, "0.000125 s"},
        {0.000001, "0.000001 s"},
        {0.02, "0.020 s"},
        {12.3456789, "12.345679 s"},
    };
    // Zero stands for no measurement. Otherwise the value is rounded to six decimals and trailing
    // zeros are cut back to the third: 1.5 gives "1.500", 0.0504 keeps its four, and 12.3456789
    // rounds up to "12.345679".
    for (const auto& ping : pings)
        EXPECT_EQ(S(GUIUtil::formatPingSeconds(ping.first)), ping.second) << ping.first;
    EXPECT_EQ(S(GUIUtil::formatClockOffset(-7)), "-7 s");
    // Cut to 32 bits: 2^32 + 5 reads 5.
    EXPECT_EQ(S(GUIUtil::formatClockOffset((int64_t{1} << 32) + 5)), "5 s");
}

TEST(GUIUtil, FormatServiceFlags)
{
    // The low eight bits are listed in ascending order, and just bit 0 has a name; the others show
    // their value. 129 is 128 + 1, hence "NETWORK & UNKNOWN[128]". A mask with nothing set in
    // those eight bits reads "None", even when higher bits are set.
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "None"},
        {1, "NETWORK"},
        {3, "NETWORK & UNKNOWN[2]"},
        {129, "NETWORK & UNKNOWN[128]"},
        {256, "None"},  // bit 8 and above are never named
        {(uint64_t{1} << 32) | 4, "UNKNOWN[4]"},
        {255,
         "NETWORK & UNKNOWN[2] & UNKNOWN[4] & UNKNOWN[8] & UNKNOWN[16] & UNKNOWN[32] & "
         "UNKNOWN[64] & UNKNOWN[128]"},
    };
    for (const auto& [nMask, pszExpected] : cases)
        EXPECT_EQ(S(GUIUtil::formatServiceFlags(nMask)), pszExpected) << nMask;
}

TEST(GUIUtil, EscapeHtml)
{
    const QString text = QStringLiteral("a  <b>&\"\nc");
    // With true, a <br> is put before the line break and the break itself stays. Both spaces
    // become &nbsp;, so HTML does not merge them into one.
    EXPECT_EQ(S(GUIUtil::escapeHtml(text, true)), "a&nbsp;&nbsp;&lt;b&gt;&amp;&quot;<br>\nc");
    EXPECT_EQ(S(GUIUtil::escapeHtml(text, false)), "a&nbsp;&nbsp;&lt;b&gt;&amp;&quot;\nc");
    // The std::string form reads its input as UTF-8: the two-byte letter comes through unchanged.
    EXPECT_EQ(S(GUIUtil::escapeHtmlString("x \xC3\xA9", false)), "x&nbsp;\xC3\xA9");
}

TEST(GUIUtil, FormatTimestampInUtc)
{
    // 2^32 + 60 is read as 60 s after 1970 (an unsigned 32-bit count).
    const QString text = GUIUtil::formatTimestamp((int64_t{1} << 32) + 60);
    EXPECT_TRUE(text.endsWith(QStringLiteral(" 00:01"))) << S(text);
    // The line above checks just the time of day; comparing with the text for second 60 covers the
    // date as well.
    EXPECT_EQ(text, GUIUtil::formatDateTime(QDateTime::fromSecsSinceEpoch(60)));
}

TEST(GUIUtil, SaveFileNameTakesTheFilterSuffix)
{
    const QString csv = QStringLiteral("Comma separated file (*.csv)");
    struct Case
    {
        QString chosen;
        QString filter;
        const char* pszResult;
        const char* pszSuffix;
    };
    // The suffix is read from the filter and added when the chosen name has none; a trailing dot
    // is not doubled. A name with its own ending keeps it, though the suffix reported is still the
    // filter's. Filters without an extension, or without a description before the bracket, give no
    // suffix and leave the name alone.
    const Case cases[] = {
        {QStringLiteral("/tmp/report"), csv, "/tmp/report.csv", "csv"},
        {QStringLiteral("/tmp/report."), csv, "/tmp/report.csv", "csv"},
        {QStringLiteral("/tmp/report.txt"), csv, "/tmp/report.txt", "csv"},
        {QStringLiteral(""), csv, "", "csv"},  // cancelled
        {QStringLiteral("/tmp/report"), QStringLiteral("Wallet Data (*.dat)"), "/tmp/report.dat",
         "dat"},
        {QStringLiteral("/tmp/report"), QStringLiteral("All files (*)"), "/tmp/report", ""},
        {QStringLiteral("/tmp/report"), QStringLiteral("(*.csv)"), "/tmp/report", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(S(c.chosen) + " | " + S(c.filter));
        qttest::SaveFileNameRecorder answer(c.chosen, c.filter);
        // Starts with a value no case expects, so an empty suffix must have been written by the
        // call and not left over.
        QString suffix = QStringLiteral("unset");
        EXPECT_EQ(S(GUIUtil::askSaveFileName(nullptr, QStringLiteral("Export"),
                                             QStringLiteral("/srv"), c.filter, &suffix)),
                  c.pszResult);
        EXPECT_EQ(S(suffix), c.pszSuffix);
        // One call opens one dialog. The test stops here otherwise, since the first entry is read
        // next.
        ASSERT_EQ(answer.questions().size(), 1u);
        EXPECT_EQ(S(answer.questions()[0].dir), "/srv");
        EXPECT_EQ(S(answer.questions()[0].caption), "Export");
    }
    // An empty folder starts in the documents folder (under the test's HOME).
    qttest::SaveFileNameRecorder answer(QString(), csv);
    (void)GUIUtil::askSaveFileName(nullptr, QString(), QString(), csv, nullptr);
    ASSERT_EQ(answer.questions().size(), 1u);
    // The call above also passes null for the suffix, so that output is optional.
    EXPECT_TRUE(answer.questions()[0].dir.startsWith(qttest::ScratchFolder()))
        << S(answer.questions()[0].dir);
}

TEST(GUIUtil, AddressEditTakesTheValidator)
{
    QWidget parent;
    QLineEdit edit(&parent);
    GUIUtil::configureAddressEdit(&edit, &parent);
    EXPECT_EQ(edit.maxLength(), 128);
    // Stops the test if the validator is missing, because the next line dereferences it.
    ASSERT_NE(qobject_cast<const TavrinAddressValidator*>(edit.validator()), nullptr);
    // The validator belongs to the widget given as second argument, not to the edit, so it lives
    // as long as that widget.
    EXPECT_EQ(edit.validator()->parent(), &parent);
    EXPECT_EQ(edit.font().family(), QStringLiteral("Monospace"));
}

TEST(TavrinAddressValidator, CleansAndRefuses)
{
    struct Case
    {
        QString input;
        QValidator::State state;
        QString cleaned;
    };
    const Case cases[] = {
        {QStringLiteral(" PXa1 \t9z"), QValidator::Acceptable, QStringLiteral("PXa19z")},
        {QString::fromUtf8("P\xE2\x80\x8BX\xC2\xA0y\xEF\xBB\xBF"), QValidator::Acceptable,
         QStringLiteral("PXy")},
        {QStringLiteral("   "), QValidator::Intermediate, QString()},
        {QStringLiteral("P0x"), QValidator::Invalid, QStringLiteral("P0x")},
        {QStringLiteral("POx"), QValidator::Invalid, QStringLiteral("POx")},
        {QStringLiteral("PIx"), QValidator::Invalid, QStringLiteral("PIx")},
        {QStringLiteral("Plx"), QValidator::Invalid, QStringLiteral("Plx")},
        {QStringLiteral("P-x"), QValidator::Invalid, QStringLiteral("P-x")},
        {QString::fromUtf8("P\xC3\xA9x"), QValidator::Invalid, QString::fromUtf8("P\xC3\xA9x")},
    };
    TavrinAddressValidator validator;
    for (const Case& c : cases) {
        // validate rewrites its argument, so it gets a copy and the table keeps the input for the
        // failure message.
        QString text = c.input;
        int pos = 2;
        EXPECT_EQ(validator.validate(text, pos), c.state) << S(c.input);
        EXPECT_EQ(text, c.cleaned);
        // The cursor position is left as given even when the text shrinks, as with the three
        // spaces that become an empty text.
        EXPECT_EQ(pos, 2);
    }
}

TEST(GUIUtil, SelectedCellText)
{
    // Just column 1 is filled, with a different text in each row, so the result shows which row
    // and column were read.
    QStandardItemModel model(3, 2);
    for (int row = 0; row < 3; ++row)
        model.setData(model.index(row, 1), QStringLiteral("cell %1").arg(row), Qt::EditRole);
    QTableView view;
    EXPECT_EQ(GUIUtil::selectedCellText(nullptr, 1), QString());
    EXPECT_EQ(GUIUtil::selectedCellText(&view, 1), QString());  // no model: no selection model
    view.setModel(&model);
    // Selecting a row marks both of its cells; the column argument then picks the one whose text
    // is returned.
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    EXPECT_EQ(GUIUtil::selectedCellText(&view, 1), QString());
    view.selectRow(2);
    EXPECT_EQ(S(GUIUtil::selectedCellText(&view, 1)), "cell 2");
    // A known text first, so that "cell 2" can have come just from the copy that follows.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    GUIUtil::copySelectedCell(&view, 1);
    EXPECT_EQ(S(QApplication::clipboard()->text()), "cell 2");
    view.clearSelection();
    GUIUtil::copySelectedCell(&view, 1);  // nothing selected: the clipboard keeps its text
    EXPECT_EQ(S(QApplication::clipboard()->text()), "cell 2");
}

TEST(GUIUtil, ThemeStyleSheet)
{
    const QString sheet = GUIUtil::applyThemeStyleSheet();
    EXPECT_FALSE(sheet.isEmpty());
    EXPECT_EQ(QSettings().value(QStringLiteral("theme")).toString(), QStringLiteral("nocturne"));
    // The second call finds the theme name already stored and must give the same sheet.
    EXPECT_EQ(GUIUtil::applyThemeStyleSheet(), sheet);
    // A theme that is not shipped: no sheet, and the setting stays.
    QSettings().setValue(QStringLiteral("theme"), QStringLiteral("daylight"));
    EXPECT_TRUE(GUIUtil::applyThemeStyleSheet().isEmpty());
    EXPECT_EQ(QSettings().value(QStringLiteral("theme")).toString(), QStringLiteral("daylight"));
}

TEST(GUIUtil, GuiThreadCallType)
{
    // A blocking queued call made from the receiver's own thread would deadlock, so the GUI thread
    // gets a direct connection and another thread gets one that waits for the result.
    EXPECT_EQ(GUIUtil::guiThreadCallType(), Qt::DirectConnection);
    // Starts with a value neither expectation uses, so the worker must have written it. It is read
    // after join, so the two threads do not touch it at the same time.
    Qt::ConnectionType other = Qt::AutoConnection;
    std::thread([&] { other = GUIUtil::guiThreadCallType(); }).join();
    EXPECT_EQ(other, Qt::BlockingQueuedConnection);
}

TEST(PromptSeam, MessageBoxIsAnsweredAndRecorded)
{
    // The function's return value serves as the button pressed, so messageBox must hand back No
    // without a user.
    qttest::PromptRecorder recorder([](QDialog*) { return int(QMessageBox::No); });
    EXPECT_EQ(PromptSeam::messageBox(nullptr, QMessageBox::Question, QStringLiteral("Title"),
                                     QStringLiteral("Sure?"), QMessageBox::Yes | QMessageBox::No),
              QMessageBox::No);
    ASSERT_EQ(recorder.prompts().size(), 1u);
    EXPECT_EQ(S(recorder.prompts()[0].className), "QMessageBox");
    EXPECT_EQ(S(recorder.prompts()[0].title), "Title");
    EXPECT_EQ(S(recorder.prompts()[0].text), "Sure?");
}
