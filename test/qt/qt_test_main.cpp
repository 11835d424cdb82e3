// The GUI tests' program: the environment and the QApplication first, then GoogleTest with a
// listener that gives each test a fresh settings store and prompt guards.
#include "qt/qt_harness.h"

#include "qt/guiresources.h"
#include "qt/promptseam.h"
#include "util/datadir.h"
#include "util/options.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdlib>
#include <ctime>
#include <memory>

namespace qttest {

namespace {
std::unique_ptr<QTemporaryDir> g_scratch;
// The program's own runtime folder (single-instance sockets): without XDG_RUNTIME_DIR, Qt would
// make a shared one under the temp folder and leave it there.
QByteArray g_runtimeDir;

void ResetProcessState()
{
    const char* const argv[] = {"test_qt"};
    ParseCommandLine(1, argv);
    ClearDataDirCache();
}

class FreshStoreListener : public ::testing::EmptyTestEventListener
{
    void OnTestStart(const ::testing::TestInfo&) override
    {
        g_scratch = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(g_scratch->isValid());
        const QString root = g_scratch->path();
        for (const char* pszSub : {"settings", "home", "config", "data"})
            QDir(root).mkpath(QString::fromLatin1(pszSub));
        for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
            QSettings::setPath(format, QSettings::UserScope, root + QStringLiteral("/settings"));
            QSettings::setPath(format, QSettings::SystemScope,
                               root + QStringLiteral("/settings/system"));
        }
        setenv("HOME", (root + QStringLiteral("/home")).toLocal8Bit().constData(), 1);
        setenv("XDG_CONFIG_HOME", (root + QStringLiteral("/config")).toLocal8Bit().constData(), 1);
        setenv("XDG_DATA_HOME", (root + QStringLiteral("/data")).toLocal8Bit().constData(), 1);
        // A test may have pointed it elsewhere or unset it.
        setenv("XDG_RUNTIME_DIR", g_runtimeDir.constData(), 1);
        ResetProcessState();
        InstallUnansweredPromptGuards();
    }

    void OnTestEnd(const ::testing::TestInfo&) override
    {
        InstallUnansweredPromptGuards();
        ResetProcessState();
        g_scratch.reset();
    }
};
}  // namespace

QString ScratchFolder()
{
    return g_scratch ? g_scratch->path() : QString();
}

}  // namespace qttest

int main(int argc, char** argv)
{
    // A display may be chosen on purpose (xcb under Xvfb for real-window pictures).
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("TZ", "UTC", 1);
    tzset();
    setenv("LANG", "C.UTF-8", 1);
    unsetenv("LC_ALL");
    unsetenv("LANGUAGE");

    ::testing::InitGoogleTest(&argc, argv);
    // A child run of the GUI program's own start code (test/app) makes its own QApplication.
    if (std::getenv("PELMORA_GUI_STEP") != nullptr)
        return RUN_ALL_TESTS();
    // Made before the application and removed after it (mode 0700, as Qt asks of it).
    QTemporaryDir runtimeDir;
    if (!runtimeDir.isValid())
        return 1;
    qttest::g_runtimeDir = runtimeDir.path().toLocal8Bit();
    setenv("XDG_RUNTIME_DIR", qttest::g_runtimeDir.constData(), 1);
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Pelmora"));
    QApplication::setApplicationName(QStringLiteral("Pelmora-Qt"));
    InitGuiResources();
    ::testing::UnitTest::GetInstance()->listeners().Append(new qttest::FreshStoreListener);
    return RUN_ALL_TESTS();
}
