/*
 * Compares the help box's texts with golden files, runs the box once through a prompt recorder,
 * and rebuilds it under a Chinese translation. The option texts are checked for their column
 * layout in both languages, since plain text lines up only by its padding.
 */
#include "qt/helpmessagebox.h"

#include "node/helptext.h"
#include "qt/qt_harness.h"
#include "util/version.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTranslator>

namespace {
QString ReadGolden(const char* pszName)
{
    QFile file(QStringLiteral(PELMORA_TEST_DATA_DIR "/qt/") + QLatin1String(pszName));
    // A fatal assertion can't be used in a function that returns a value. An unreadable file gives
    // an empty string, so the caller's comparison fails too.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << pszName;
    return QString::fromUtf8(file.readAll());
}
}  // namespace

TEST(HelpMessageBox, TextsMatchTheGoldenFiles)
{
    GUIUtil::HelpMessageBox box;
    const QString header =
        ReadGolden("help_header.txt")
            .replace(QStringLiteral("@VERSION@"), QString::fromStdString(GetClientBuildString()));
    EXPECT_EQ(box.header(), header);
    EXPECT_EQ(box.windowTitle(), QStringLiteral("Pelmora-Qt"));
    EXPECT_EQ(box.textFormat(), Qt::PlainText);
    EXPECT_EQ(box.text(), header + QString(50, QChar(0x2003)));

    const QString ui = ReadGolden("help_ui_options.txt");
    EXPECT_EQ(box.uiOptions(), ui);
    const QString core = QString::fromStdString(BuildOptionsHelpText());
    ASSERT_FALSE(core.isEmpty());
    EXPECT_EQ(box.detailedText(), core + QStringLiteral("\n") + ui);
    // Each option column is 25 characters wide: the description starts right after it.
    for (const QString& line : ui.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(1)) {
        EXPECT_EQ(line.at(24), QLatin1Char(' ')) << line.toStdString();
        EXPECT_NE(line.at(25), QLatin1Char(' ')) << line.toStdString();
    }
    EXPECT_TRUE(core.contains(QStringLiteral("-server")));

    EXPECT_EQ(box.icon(), QMessageBox::NoIcon);
}

TEST(HelpMessageBox, ShowHelpRunsModallyAndHasAPicture)
{
    GUIUtil::HelpMessageBox box;
    qttest::PromptRecorder recorder([&](QDialog* dialog) {
        // The handler shows the dialog itself, so that there is something on screen to picture.
        dialog->show();
        EXPECT_FALSE(qttest::SaveScreenshot(dialog, QStringLiteral("help_message_box")).isEmpty());
        return int(QMessageBox::Ok);
    });
    box.showHelp();
    ASSERT_EQ(recorder.prompts().size(), 1u);
    EXPECT_EQ(recorder.prompts()[0].title, QStringLiteral("Pelmora-Qt"));
}

TEST(HelpMessageBox, TranslatedTextsKeepTheOptionColumns)
{
    QTranslator translator;
    ASSERT_TRUE(translator.load(QStringLiteral(":/translations/zh_CN")));
    QCoreApplication::installTranslator(&translator);
    GUIUtil::HelpMessageBox box;
    // The translator is in place only while the box is built. The checks below run after its
    // removal, so the box has to keep the texts it was built with.
    QCoreApplication::removeTranslator(&translator);
    EXPECT_TRUE(box.header().startsWith(QString::fromUtf8("Pelmora-Qt \xE7\x89\x88\xE6\x9C\xAC ")))
        << box.header().toStdString();
    EXPECT_TRUE(box.header().contains(QStringLiteral("\n  Pelmora-Qt [")));
    EXPECT_TRUE(box.uiOptions().contains(
        QString::fromUtf8("  -min                   \xE5\x90\xAF\xE5\x8A\xA8\xE6\x97\xB6"
                          "\xE6\x9C\x80\xE5\xB0\x8F\xE5\x8C\x96\n")))
        << box.uiOptions().toStdString();
    // Two spaces, the 12 characters of the option and 11 of padding make 25, the same width as in
    // the untranslated text.
    EXPECT_TRUE(box.uiOptions().contains(QStringLiteral("  -lang=<lang>           ")));
    EXPECT_TRUE(box.uiOptions().contains(QStringLiteral("  -splash                ")));
}
