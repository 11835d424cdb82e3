// What the wallet page tests share: the history wallet behind a wallet model, a user's hands
// (children by object name, clicks on dialog buttons, the context menu a right click opens) and
// the CSV reader of Python's csv module.
#pragma once

#include "qt/optionsmodel.h"
#include "qt/qt_harness.h"
#include "qt/walletmodel.h"
#include "support/history_wallet.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <memory>
#include <string>
#include <vector>

namespace pagetest {

template <typename T>
T* Child(QObject& parent, const char* pszName)
{
    T* child = parent.findChild<T*>(QString::fromLatin1(pszName));
    EXPECT_NE(child, nullptr) << pszName;
    return child;
}

// A left click in the middle of the button.
inline void Click(QAbstractButton* button)
{
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
}

// A double click as the window system delivers it: through the widget's window, which makes the
// second press a double click.
inline void DoubleClick(QWidget* widget, const QPoint& point)
{
    QWindow* window = widget->window()->windowHandle();
    ASSERT_NE(window, nullptr);
    const QPoint at = widget->mapTo(widget->window(), point);
    QTest::mouseDClick(window, Qt::LeftButton, Qt::NoModifier, at);
}

// Clicks the standard button of the dialog's button box.
inline void ClickStandard(QWidget& dialog, QDialogButtonBox::StandardButton which)
{
    auto* box = dialog.findChild<QDialogButtonBox*>();
    ASSERT_NE(box, nullptr);
    Click(box->button(which));
}

// The widget's picture once its window is on the screen and painted (under Xvfb the screen is
// grabbed, so an unexposed window would show what lies beneath it); the file's path.
inline QString Picture(QWidget* widget, const QString& name)
{
    QWidget* window = widget->window();
    if (!window->isVisible())
        window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window)) << name.toStdString();
    QTest::qWait(50);
    const bool fOnX = QGuiApplication::platformName() == QLatin1String("xcb");
    return qttest::SaveScreenshot(widget, fOnX ? name + QStringLiteral("_xvfb") : name);
}

// Action texts without their "&" marks; separators as "-".
inline QStringList ActionTexts(const QMenu* menu)
{
    QStringList texts;
    for (const QAction* action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text().remove('&'));
    return texts;
}

// Right-clicks the view's viewport at the point as the window system delivers it and returns
// the texts of the context menu that opened (closing it again), or nothing when none opened.
inline QStringList RightClickMenu(QAbstractItemView* view, const QPoint& point,
                                  QString chooseText = QString())
{
    QStringList texts;
    bool fOpened = false;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        fOpened = true;
        texts = ActionTexts(menu);
        QAction* chosen = nullptr;
        for (QAction* action : menu->actions())
            if (!chooseText.isEmpty() && action->text().remove('&') == chooseText)
                chosen = action;
        if (chosen)
            menu->setActiveAction(chosen);
        QTest::keyClick(menu, chosen ? Qt::Key_Return : Qt::Key_Escape);
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, point, view->viewport()->mapToGlobal(point));
    QApplication::sendEvent(view->viewport(), &event);
    QCoreApplication::processEvents();
    if (!fOpened)
        texts.clear();
    return texts;
}

inline QPoint RowCentre(QAbstractItemView* view, int row, int column = 0)
{
    return view->visualRect(view->model()->index(row, column)).center();
}

// The history wallet (file-less, unencrypted) behind a wallet model of its own.
class WalletPageTest : public ::testing::Test
{
public:
    testsupport::HistoryWallet fixture;
    OptionsModel options;
    std::unique_ptr<WalletModel> walletModel;

    void SetUp() override
    {
        walletModel = std::make_unique<WalletModel>(fixture.wallet.get(), &options);
    }
    void TearDown() override { walletModel.reset(); }

    // Lets the wallet's queued notices reach the models.
    static void Deliver()
    {
        for (int i = 0; i < 3; i++)
            QCoreApplication::processEvents();
    }
};

// The records Python's csv module reads from the file, each field as text.
std::vector<std::vector<std::string>> ReadCsvWithPython(const QString& path);

}  // namespace pagetest
