/*
 * Switches the start-on-login entry on and off under a scratch configuration folder and judges the
 * written file from outside: desktop-file-validate checks its form, and a Python script parses it
 * back into JSON, so the writer's quoting is not checked by its own code. One test rewrites the
 * entry for several program paths and then removes it, one relies on the running program's path,
 * and one blocks the places where the entry would go. That last test changes XDG_CONFIG_HOME for
 * the whole process.
 */
#include "qt/guiutil.h"

#include "qt/qt_harness.h"
#include "support/command.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdlib>

namespace {
// Within single quotes a shell expands nothing, so spaces, $ and backticks reach the command as
// they are. The path itself must hold no single quote.
std::string Quoted(const QString& path)
{
    return "'" + path.toStdString() + "'";
}

QString AutostartFolder()
{
    return qttest::ScratchFolder() + QStringLiteral("/config/autostart");
}

// The entry as an independent reader of the Desktop Entry rules sees it.
QJsonObject ReadEntry(const QString& path)
{
    bool ok = false;
    const std::string out = testtools::RunCommand(
        "python3 " PELMORA_SOURCE_DIR "/test/qt/desktop_entry.py " + Quoted(path), ok);
    // EXPECT, not ASSERT: a fatal assertion cannot be used in a function that returns a value.
    // Output that is not JSON gives an empty object, so the caller's comparisons fail too.
    EXPECT_TRUE(ok) << out;
    return QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
}
}  // namespace

TEST(StartOnLogin, EntryStartsTheSameProgramWithMin)
{
    // The first two paths hold characters with a meaning of their own in an Exec line: space,
    // percent, double quote, dollar, backtick and backslash.
    const QString executables[] = {
        QStringLiteral("/opt/Pel mora 100%/bin/pelmora-qt"),
        QStringLiteral("/opt/odd \"$HOME\" `x` back\\slash/pelmora-qt"),
        QStringLiteral("/usr/bin/pelmora-qt"),
    };
    for (const QString& executable : executables) {
        SCOPED_TRACE(executable.toStdString());
        ASSERT_TRUE(GUIUtil::setStartOnLoginFor(true, executable));
        ASSERT_TRUE(GUIUtil::setStartOnLoginFor(true, executable));  // twice: still one entry
        // Hidden files are listed too, so a leftover dot file would also fail this.
        EXPECT_EQ(QDir(AutostartFolder()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("Pelmora.desktop")});
        EXPECT_TRUE(GUIUtil::isStartOnLoginEnabled());
        const QString path = AutostartFolder() + QStringLiteral("/Pelmora.desktop");
        EXPECT_EQ(GUIUtil::pathToQString(GUIUtil::startupShortcutPath()), path);

        bool ok = false;
        const std::string report =
            testtools::RunCommand("desktop-file-validate " + Quoted(path) + " 2>&1", ok);
        EXPECT_TRUE(ok) << report;
        EXPECT_EQ(report.find("error"), std::string::npos) << report;

        const QJsonObject entry = ReadEntry(path);
        EXPECT_EQ(entry.value(QStringLiteral("Type")).toString(), QStringLiteral("Application"));
        EXPECT_EQ(entry.value(QStringLiteral("ExecArgs")).toArray(),
                  (QJsonArray{executable, QStringLiteral("-min")}));
        // The entry's working folder is the program's own: /usr/bin for /usr/bin/pelmora-qt.
        const QString folder = executable.left(executable.lastIndexOf(QLatin1Char('/')));
        EXPECT_EQ(entry.value(QStringLiteral("Path")).toString(), folder);
    }
    ASSERT_TRUE(GUIUtil::setStartOnLogin(false));
    EXPECT_FALSE(GUIUtil::isStartOnLoginEnabled());
    EXPECT_FALSE(QFile::exists(AutostartFolder() + QStringLiteral("/Pelmora.desktop")));
    EXPECT_TRUE(GUIUtil::setStartOnLogin(false));  // none to remove: still true
}

TEST(StartOnLogin, RunningProgramIsTheDefault)
{
    ASSERT_TRUE(GUIUtil::setStartOnLogin(true));
    const QJsonObject entry = ReadEntry(AutostartFolder() + QStringLiteral("/Pelmora.desktop"));
    EXPECT_EQ(entry.value(QStringLiteral("ExecArgs")).toArray(),
              (QJsonArray{QCoreApplication::applicationFilePath(), QStringLiteral("-min")}));
}

TEST(StartOnLogin, FailuresAreReportedNotThrown)
{
    // The entry's place is taken by a folder that cannot be removed: both switches fail.
    ASSERT_TRUE(QDir().mkpath(AutostartFolder() + QStringLiteral("/Pelmora.desktop/keep")));
    EXPECT_FALSE(GUIUtil::setStartOnLogin(true));
    EXPECT_FALSE(GUIUtil::setStartOnLogin(false));
    ASSERT_TRUE(QDir(AutostartFolder()).removeRecursively());

    // No autostart folder can be made (its parent is a file): nothing is written anywhere.
    const QString blocked = qttest::ScratchFolder() + QStringLiteral("/blocked");
    QFile file(blocked);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    setenv("XDG_CONFIG_HOME", blocked.toLocal8Bit().constData(), 1);
    EXPECT_FALSE(GUIUtil::setStartOnLogin(true));
    EXPECT_FALSE(GUIUtil::isStartOnLoginEnabled());
    EXPECT_TRUE(GUIUtil::setStartOnLogin(false));
    // A relative name: with no usable folder, the entry must not land in the working directory
    // instead.
    EXPECT_FALSE(QFile::exists(QStringLiteral("Pelmora.desktop")));
}
