// The about box: its form, the version it takes from the client model, and its OK button.
#include "qt/aboutdialog.h"
#include "qt/clientmodel.h"
#include "qt/optionsmodel.h"
#include "qt/qt_harness.h"

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace {

// Finds the label by its object name in the form and uses the result at once, so pszName must name
// an existing QLabel.
QString LabelText(AboutDialog& dialog, const char* pszName)
{
    return dialog.findChild<QLabel*>(QLatin1String(pszName))->text();
}

TEST(AboutDialog, ShowsTheVersionAndClosesOnOk)
{
    AboutDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("About Pelmora"));
    EXPECT_EQ(dialog.size(), QSize(593, 319));
    EXPECT_EQ(LabelText(dialog, "versionLabel"), QStringLiteral("0.3.666-beta"));
    // A null model leaves the form's own text in place.
    dialog.setModel(nullptr);
    EXPECT_EQ(LabelText(dialog, "versionLabel"), QStringLiteral("0.3.666-beta"));
    EXPECT_TRUE(
        LabelText(dialog, "copyrightLabel").contains(QStringLiteral("The Pelmora developers")));
    // Qt::ReturnByValue picks the overload that returns a QPixmap; a null one would mean the label
    // shows no image.
    EXPECT_FALSE(
        dialog.findChild<QLabel*>(QStringLiteral("label_4"))->pixmap(Qt::ReturnByValue).isNull());

    // The model is given a pointer to options, so options is declared first and is destroyed after
    // it.
    OptionsModel options;
    ClientModel model(&options);
    dialog.setModel(&model);
    EXPECT_EQ(LabelText(dialog, "versionLabel"), model.fullVersionText());
    EXPECT_FALSE(model.fullVersionText().isEmpty());

    // The real modal loop, ended by the OK button.
    QTimer::singleShot(0, &dialog, [&dialog] {
        // exec() blocks until the dialog closes, so this is queued beforehand and runs inside
        // exec()'s own event loop.
        qttest::SaveScreenshot(&dialog, QStringLiteral("aboutdialog"));
        dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))
            ->button(QDialogButtonBox::Ok)
            ->click();
    });
    EXPECT_EQ(dialog.exec(), int(QDialog::Accepted));
    EXPECT_FALSE(dialog.isVisible());
}

}  // namespace
