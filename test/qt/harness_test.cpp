#include "qt/qt_harness.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QSettings>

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
