// The "nocturne" theme as the user sees it, read from the drawn pixels rather than the style
// sheet: hints lighter than typed text, disabled entries and buttons greyed, and window
// backgrounds free of stray lines.
#include "qt/guiutil.h"
#include "qt/masternodemanager.h"
#include "qt/qt_harness.h"
#include "qt/tavringui.h"
#include "walletpages_fixture.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QColor>
#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdlib>
#include <functional>
#include <memory>

namespace {

// The darkest pixel of the rectangle: the ink of text drawn on a light ground.
QColor Darkest(const QImage& image, const QRect& rect)
{
    // Starting at white means that a rectangle with no pixels inside the image yields lightness
    // 255, which the checks on typed text and enabled entries then reject.
    QColor darkest(Qt::white);
    // Clipping keeps the loops inside the image, as pixelColor() gives an invalid colour for
    // positions outside it.
    const QRect area = rect.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            if (colour.lightness() < darkest.lightness())
                darkest = colour;
        }
    return darkest;
}

// The mean HSV saturation (0..255) of the rectangle's pixels: a greyed control is near 0.
int MeanSaturation(const QImage& image, const QRect& rect)
{
    // Even where long has 32 bits, the sum has room for over eight million pixels at the full 255,
    // far more than a button covers.
    long nSum = 0;
    long nCount = 0;
    const QRect area = rect.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            // White, black and greys count as 0, so a button's label and any pale ground pull the
            // mean down. The thresholds used below have to leave room for that.
            nSum += image.pixelColor(x, y).hsvSaturation();
            ++nCount;
        }
    // An empty rectangle gives 0 instead of dividing by zero.
    return nCount == 0 ? 0 : int(nSum / nCount);
}

// Each kind of field is made twice, once showing the words as a hint and once with them typed in.
// All are drawn in one grab of the dialog, and the darkest pixel of each field stands for its ink.
TEST(Theme, HintsAreDrawnLighterThanTypedText)
{
    struct Field
    {
        const char* pszKind;
        // The parent owns the widget returned, so nothing in the test deletes it.
        std::function<QWidget*(QWidget*, bool)> make;  // (parent, with typed text)
    };
    const Field fields[] = {
        {"line edit",
         [](QWidget* parent, bool fTyped) -> QWidget* {
             auto* edit = new QLineEdit(parent);
             edit->setPlaceholderText(QStringLiteral("Enter a label for this address"));
             // The same words are typed as the hint shows, so both fields draw the same glyphs and
             // differ only in colour. Once there is text, the hint is no longer drawn.
             if (fTyped)
                 QTest::keyClicks(edit, QStringLiteral("Enter a label for this address"));
             return edit;
         }},
        {"plain text edit",
         [](QWidget* parent, bool fTyped) -> QWidget* {
             auto* edit = new QPlainTextEdit(parent);
             edit->setPlaceholderText(QStringLiteral("Enter the redeem script"));
             if (fTyped)
                 QTest::keyClicks(edit, QStringLiteral("Enter the redeem script"));
             return edit;
         }},
        {"text edit",
         [](QWidget* parent, bool fTyped) -> QWidget* {
             auto* edit = new QTextEdit(parent);
             edit->setPlaceholderText(QStringLiteral("Enter the message"));
             if (fTyped)
                 QTest::keyClicks(edit, QStringLiteral("Enter the message"));
             return edit;
         }},
    };
    QDialog dialog;
    // Set on the dialog, the style sheet reaches the fields through their parent, just as it would
    // in a real window.
    dialog.setStyleSheet(GUIUtil::applyThemeStyleSheet());
    auto* layout = new QVBoxLayout(&dialog);
    // The focus rests elsewhere, so no caret joins the text's ink.
    auto* elsewhere = new QPushButton(QStringLiteral("OK"), &dialog);
    // Filled in the order of fields, so one index finds both the pair and its name in the checks
    // below.
    std::vector<std::pair<QWidget*, QWidget*>> pairs;
    for (const Field& field : fields) {
        QWidget* hint = field.make(&dialog, false);
        QWidget* typed = field.make(&dialog, true);
        // Equal fixed sizes stop the layout from stretching one kind of field more than another,
        // and leave a full line of text visible in each.
        hint->setFixedSize(260, 40);
        typed->setFixedSize(260, 40);
        layout->addWidget(hint);
        layout->addWidget(typed);
        pairs.emplace_back(hint, typed);
    }
    layout->addWidget(elsewhere);
    const QString path = pagetest::Picture(&dialog, QStringLiteral("theme_hints"));
    elsewhere->setFocus();
    // Runs the event loop briefly so that the focus change and its repaints are done before the
    // grab.
    QTest::qWait(20);
    const QImage image = dialog.grab().toImage();
    for (size_t i = 0; i < pairs.size(); ++i) {
        SCOPED_TRACE(fields[i].pszKind);
        // Inside the border: only the text's ink is dark.
        const auto inner = [](QWidget* w) { return w->geometry().adjusted(4, 4, -4, -4); };
        // geometry() is relative to the dialog because the fields are its direct children, so it
        // can be used on the grabbed image as it is. This holds at a device pixel ratio of 1.
        const QColor hint = Darkest(image, inner(pairs[i].first));
        const QColor typed = Darkest(image, inner(pairs[i].second));
        // The fixed bound comes first because the difference alone could not show that any typed
        // text was drawn: an area without ink would be far above 0x40. With typed text at
        // lightness 40, for example, the hint needs at least 100.
        EXPECT_LE(typed.lightness(), 0x40) << typed.name().toStdString();
        EXPECT_GE(hint.lightness() - typed.lightness(), 60)
            << "hint " << hint.name().toStdString() << " typed " << typed.name().toStdString();
    }
    EXPECT_FALSE(path.isEmpty());
}

TEST(Theme, DisabledEntriesAndButtonsAreGreyed)
{
    // File > Export... on the overview page: disabled, beside enabled Backup Wallet.
    TavrinGUI window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QMenu* file = nullptr;
    // The menu and its entries are found by their untranslated captions, ampersand included. A
    // changed caption leaves the pointer null, and the ASSERT after the loop stops the test before
    // it is used.
    for (QAction* action : window.menuBar()->actions())
        if (action->text() == QLatin1String("&File"))
            file = action->menu();
    ASSERT_NE(file, nullptr);
    QAction* backup = nullptr;
    QAction* exportAction = nullptr;
    for (QAction* action : file->actions()) {
        if (action->text() == QLatin1String("&Backup Wallet..."))
            backup = action;
        if (action->text() == QLatin1String("&Export..."))
            exportAction = action;
    }
    ASSERT_TRUE(backup != nullptr && exportAction != nullptr);
    // Both states are preconditions: the comparison of inks below means something only if one
    // entry is enabled and the other is not.
    ASSERT_TRUE(backup->isEnabled());
    ASSERT_FALSE(exportAction->isEnabled());
    // popup() returns at once, unlike exec(), which would block the test until the menu closed.
    file->popup(window.mapToGlobal(QPoint(300, 30)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(file));
    qttest::SaveScreenshot(file, QStringLiteral("theme_file_menu_overview"));
    const QImage menu = file->grab().toImage();
    // actionGeometry() is in the menu's own coordinates, which are also those of the grabbed
    // image. The rectangle takes in the whole entry, so the text must be the darkest thing on it.
    const QColor enabledInk = Darkest(menu, file->actionGeometry(backup));
    const QColor disabledInk = Darkest(menu, file->actionGeometry(exportAction));
    EXPECT_GE(disabledInk.lightness() - enabledInk.lightness(), 60)
        << "enabled " << enabledInk.name().toStdString() << " disabled "
        << disabledInk.name().toStdString();
    // An open popup grabs mouse and keyboard, so it is closed before the next widgets are drawn.
    file->hide();

    // Push and tool buttons: a disabled one is grey where an enabled one is in the accent.
    MasternodeManager page;
    auto* remove = pagetest::Child<QPushButton>(page, "removeButton");
    auto* update = pagetest::Child<QPushButton>(page, "UpdateButton");
    ASSERT_FALSE(remove->isEnabled());
    ASSERT_TRUE(update->isEnabled());
    pagetest::Picture(&page, QStringLiteral("theme_masternode_buttons"));
    const QImage buttons = page.grab().toImage();
    // mapTo() sums the offsets of all parents up to the page. A plain geometry() would be relative
    // to the direct parent only, and wrong for a button inside a nested container.
    const auto rectIn = [&page](QWidget* w) { return QRect(w->mapTo(&page, QPoint()), w->size()); };
    // On the scale of 0 to 255 the two limits, 100 and 20, lie far apart, so label text and
    // smoothed edges do not decide the result.
    EXPECT_GE(MeanSaturation(buttons, rectIn(update)), 100);
    EXPECT_LE(MeanSaturation(buttons, rectIn(remove)), 20);

    QDialog dialog;
    dialog.setStyleSheet(GUIUtil::applyThemeStyleSheet());
    auto* layout = new QVBoxLayout(&dialog);
    auto* enabledTool = new QToolButton(&dialog);
    auto* disabledTool = new QToolButton(&dialog);
    // Both tool buttons get the same text and style, which leaves the enabled state as their only
    // difference. They are compared by the ink of their text, not by saturation.
    for (QToolButton* tool : {enabledTool, disabledTool}) {
        tool->setText(QStringLiteral("Paste address"));
        tool->setToolButtonStyle(Qt::ToolButtonTextOnly);
        layout->addWidget(tool);
    }
    disabledTool->setEnabled(false);
    pagetest::Picture(&dialog, QStringLiteral("theme_tool_buttons"));
    const QImage tools = dialog.grab().toImage();
    EXPECT_GE(Darkest(tools, disabledTool->geometry()).lightness() -
                  Darkest(tools, enabledTool->geometry()).lightness(),
              60);
}

TEST(Theme, WindowBackgroundsHaveNoLineAcrossThem)
{
    QDialog dialog;
    QMainWindow mainWindow;
    // The element type is spelled out because the two addresses have different pointer types, from
    // which a braced list cannot deduce a common one.
    for (QWidget* window : std::initializer_list<QWidget*>{&dialog, &mainWindow}) {
        SCOPED_TRACE(window->metaObject()->className());
        window->setStyleSheet(GUIUtil::applyThemeStyleSheet());
        window->resize(400, 240);
        // The class name in the picture's name keeps the second window from overwriting the
        // picture of the first.
        pagetest::Picture(window, QStringLiteral("theme_background_") +
                                      QLatin1String(window->metaObject()->className()));
        const QImage image = window->grab().toImage();
        // One column is enough, as a line running across the window must cross the middle.
        // Vertical lines are not looked for.
        const int x = image.width() / 2;
        // A gradient moves by a little from row to row; a line stands out from both neighbours.
        for (int y = 1; y + 1 < image.height(); ++y) {
            const QColor above = image.pixelColor(x, y - 1);
            const QColor here = image.pixelColor(x, y);
            const QColor below = image.pixelColor(x, y + 1);
            // Twice the middle value less both neighbours: an even gradient such as 200, 201, 202
            // gives 0, while a row of 190 between two of 200 gives 20. The edge of a thicker band
            // shows up too, by the height of its step.
            const auto off = [](int a, int b, int c) { return std::abs(2 * b - a - c); };
            // The largest of the three channels counts, so a line that differs in one colour only
            // is still found.
            const int nOff = std::max({off(above.red(), here.red(), below.red()),
                                       off(above.green(), here.green(), below.green()),
                                       off(above.blue(), here.blue(), below.blue())});
            EXPECT_LE(nOff, 6) << "row " << y << ": " << here.name().toStdString() << " between "
                               << above.name().toStdString() << " and "
                               << below.name().toStdString();
        }
        window->hide();
    }
}

}  // namespace
