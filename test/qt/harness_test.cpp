#include "qt/qt_harness.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QSettings>
#include <QStandardPaths>

#include <cstdlib>

TEST(QtHarness, EachTestHasItsOwnStore)
{
    const QString scratch = qttest::ScratchFolder();
    ASSERT_FALSE(scratch.isEmpty());
    QSettings settings;
    EXPECT_TRUE(settings.fileName().startsWith(scratch)) << settings.fileName().toStdString();
    EXPECT_TRUE(settings.allKeys().isEmpty());
    settings.setValue(QStringLiteral("left-by-a-test"), 1);  // the next test must not see it
    EXPECT_EQ(QString::fromLocal8Bit(std::getenv("XDG_CONFIG_HOME")),
              scratch + QStringLiteral("/config"));
    EXPECT_STREQ(std::getenv("TZ"), "UTC");
}

TEST(QtHarness, ScreenshotIsAPngOfTheWidget)
{
    QLabel label(QStringLiteral("Pelmora"));
    label.resize(120, 40);
    label.show();
    const QString path = qttest::SaveScreenshot(&label, QStringLiteral("harness_label"));
    ASSERT_FALSE(path.isEmpty());
    QImage image;
    ASSERT_TRUE(image.load(path, "PNG"));
    EXPECT_EQ(image.size(), label.size() * label.devicePixelRatioF());
}

// Without XDG_RUNTIME_DIR Qt makes a shared "runtime-<user>" folder under the temp folder and
// leaves it after the run; the program gives the tests one of its own instead.
TEST(QtHarness, TheRuntimeFolderIsTheProgramsOwn)
{
    const char* pszRuntime = std::getenv("XDG_RUNTIME_DIR");
    ASSERT_NE(pszRuntime, nullptr);
    const QString runtime = QString::fromLocal8Bit(pszRuntime);
    EXPECT_EQ(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation), runtime);
    EXPECT_FALSE(QFileInfo(runtime).fileName().startsWith(QStringLiteral("runtime-")));
    EXPECT_EQ(QFileInfo(runtime).permissions() &
                  (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
    // Not inside the test's own folder, which goes before the program ends.
    EXPECT_FALSE(runtime.startsWith(qttest::ScratchFolder()));
}
