/*
 * Walks the main window's pages and a series of dialogs, saves a picture of each view and hands
 * the view to the caller's callback. ForEachView builds the windows, VisitWithTabs clicks through
 * their tab widgets, and VisitOne settles, pictures and reports a single view. A window lives just
 * for its own visit, so a callback must not keep the pointer it gets. Widgets are created here, so
 * a QApplication has to exist first. The checks are EXPECTs: a failed one is reported and the walk
 * goes on.
 */
#include "everywindow.h"

#include "qt/aboutdialog.h"
#include "qt/addeditvertex.h"
#include "qt/askpassphrasedialog.h"
#include "qt/coincontroldialog.h"
#include "qt/editaddressdialog.h"
#include "qt/helpmessagebox.h"
#include "qt/multisigdialog.h"
#include "qt/mywidgetform.h"
#include "qt/optionsdialog.h"
#include "qt/qt_harness.h"
#include "qt/rpcconsole.h"
#include "qt/signverifymessagedialog.h"
#include "qt/tavringui.h"
#include "qt/transactiondescdialog.h"
#include "qt/transactiontablemodel.h"
#include "qt/veilmixconfig.h"
#include "qt/vertexconfigdialog.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QWidgetAction>

#include <memory>
#include <vector>

namespace everywindow {

namespace {

using Visit = std::function<void(const QString& name, QWidget* window)>;

// Waits until the window is exposed and then handles pending events, so that layout and painting
// set off by a show or a tab click are done before the picture is taken. A window that stays
// unexposed is recorded as a failure without ending the walk.
void Settle(QWidget* window)
{
    if (!window->isVisible())
        window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    // The wait may return at once for a window that is already exposed, as after a tab click, so
    // the events still queued are handled here.
    QCoreApplication::processEvents();
}

void VisitOne(const QString& name, QWidget* window, const Visit& visit)
{
    Settle(window);
    QString file = name;
    // "options_dialog/&Network" becomes "options_dialog_Network": a slash would point into a
    // subfolder, and the ampersand just marks the tab's shortcut letter. The callback still gets
    // the unchanged name.
    file.replace(QLatin1Char('/'), QLatin1Char('_')).remove(QLatin1Char('&'));
    file.replace(QLatin1Char(' '), QLatin1Char('_'));
    // Under Xvfb the real window's picture goes beside the offscreen one.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        file += QStringLiteral("_xvfb");
    // The picture is taken before the callback runs, so nothing the callback does to the window
    // can show in it.
    qttest::SaveScreenshot(window, QStringLiteral("window_") + file);
    visit(name, window);
}

// The view as it opens, then each other tab of each of its tab widgets, clicked.
void VisitWithTabs(const QString& name, QWidget* window, const Visit& visit)
{
    Settle(window);
    VisitOne(name, window, visit);
    // The search is recursive, so on the main window it also finds tab widgets on stack pages that
    // are not in front. isVisibleTo is false for those, and they are skipped.
    for (QTabWidget* tabs : window->findChildren<QTabWidget*>()) {
        if (!tabs->isVisibleTo(window))
            continue;
        // The tab in front was covered by the first VisitOne, so the loop leaves it out. The index
        // also serves to bring that tab back at the end.
        const int nFirst = tabs->currentIndex();
        for (int i = 0; i < tabs->count(); ++i) {
            // A click cannot bring a disabled tab to the front, so the index check below would
            // fail for it.
            if (i == nFirst || !tabs->isTabEnabled(i))
                continue;
            QTabBar* bar = tabs->tabBar();
            // tabRect is in the tab bar's own coordinates, which is why the click goes to the bar
            // and not to the tab widget.
            QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(i).center());
            EXPECT_EQ(tabs->currentIndex(), i) << name.toStdString();
            VisitOne(name + QLatin1Char('/') + tabs->tabText(i), window, visit);
        }
        // Puts the opening tab back, so that the next tab widget or page is pictured from its
        // opening state.
        QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, Qt::NoModifier,
                          tabs->tabBar()->tabRect(nFirst).center());
    }
}

// Takes over the dialog, which is destroyed when the call ends, after it has been hidden.
template <typename T>
void VisitDialog(const QString& name, std::unique_ptr<T> dialog, const Visit& visit)
{
    VisitWithTabs(name, dialog.get(), visit);
    dialog->hide();
}

}  // namespace

// A plain action fails the first cast, and a widget action holding something else fails the
// second. The order is that of the object tree, so it matches the tool bar just as long as the
// window creates its tab actions in tool bar order.
std::vector<MyWidgetForm*> Tabs(TavrinGUI& window)
{
    std::vector<MyWidgetForm*> tabs;
    for (QAction* action : window.findChildren<QAction*>()) {
        auto* widgetAction = qobject_cast<QWidgetAction*>(action);
        auto* tab = widgetAction != nullptr
                        ? qobject_cast<MyWidgetForm*>(widgetAction->defaultWidget())
                        : nullptr;
        if (tab != nullptr)
            tabs.push_back(tab);
    }
    return tabs;
}

void ForEachView(const Visit& visit)
{
    {
        TavrinGUI window;
        Settle(&window);
        // This array and the next run in parallel, indexed by tab position: tab 1 is
        // "receive_page" and sits at stack index 3. A new tab needs an entry in both, and the two
        // sixes below must follow.
        const char* const pages[] = {"overview_page", "receive_page",      "send_page",
                                     "history_page",  "address_book_page", "masternode_page"};
        // Where each tab's page sits on the stack.
        const int stacked[] = {0, 3, 4, 1, 2, 5};
        const std::vector<MyWidgetForm*> tabs = Tabs(window);
        EXPECT_EQ(tabs.size(), 6u);
        // The size check above does not stop the test, so the loop keeps its own bounds and cannot
        // read past the arrays when the number of tabs differs.
        for (size_t i = 0; i < tabs.size() && i < 6; ++i) {
            // The press goes to the picture label inside the tab, and no release is needed to
            // switch the page.
            QTest::mousePress(tabs[i]->findChild<QLabel*>(QStringLiteral("label")), Qt::LeftButton,
                              Qt::NoModifier, QPoint(45, 45));
            EXPECT_EQ(window.pages()->currentIndex(), stacked[i]) << pages[i];
            VisitWithTabs(QLatin1String(pages[i]), &window, visit);
        }
        window.hide();
    }
    VisitDialog(QStringLiteral("options_dialog"), std::make_unique<OptionsDialog>(nullptr), visit);
    VisitDialog(QStringLiteral("sign_verify_dialog"),
                std::make_unique<SignVerifyMessageDialog>(nullptr), visit);
    VisitDialog(QStringLiteral("coin_control_dialog"), std::make_unique<CoinControlDialog>(nullptr),
                visit);
    VisitDialog(QStringLiteral("multisig_window"), std::make_unique<MultisigDialog>(nullptr),
                visit);
    {
        RPCConsole console(nullptr);
        VisitWithTabs(QStringLiteral("debug_window"), &console, visit);
        console.hide();
    }
    VisitDialog(QStringLiteral("about_dialog"), std::make_unique<AboutDialog>(nullptr), visit);
    // The mode is a constructor argument, so a dialog is built for each row. A new mode needs a
    // row here to be visited.
    const std::pair<const char*, AskPassphraseDialog::Mode> asks[] = {
        {"encrypt", AskPassphraseDialog::ModeEncrypt},
        {"unlock_for_staking", AskPassphraseDialog::ModeUnlockForStaking},
        {"unlock", AskPassphraseDialog::ModeUnlock},
        {"change_passphrase", AskPassphraseDialog::ModeChangePassphrase},
        {"decrypt", AskPassphraseDialog::ModeDecrypt},
    };
    for (const auto& ask : asks)
        VisitDialog(QStringLiteral("passphrase_dialog_") + QLatin1String(ask.first),
                    std::make_unique<AskPassphraseDialog>(ask.second, nullptr), visit);
    const std::pair<const char*, EditAddressDialog::Mode> edits[] = {
        {"new_receiving", EditAddressDialog::CreateReceiving},
        {"new_sending", EditAddressDialog::CreateSending},
        {"edit_receiving", EditAddressDialog::ChangeReceiving},
        {"edit_sending", EditAddressDialog::ChangeSending},
    };
    for (const auto& edit : edits)
        VisitDialog(QStringLiteral("address_dialog_") + QLatin1String(edit.first),
                    std::make_unique<EditAddressDialog>(edit.second, nullptr), visit);
    VisitDialog(QStringLiteral("masternode_add_dialog"), std::make_unique<AddEditVertex>(nullptr),
                visit);
    VisitDialog(QStringLiteral("masternode_config_dialog"),
                std::make_unique<VertexConfigDialog>(nullptr, QStringLiteral("192.0.2.1:20000"),
                                                     QStringLiteral("7rAkbR1wQ2dpvDLy9gJB8tHg")),
                visit);
    VisitDialog(QStringLiteral("veilmix_dialog"), std::make_unique<VeilmixConfig>(nullptr), visit);
    VisitDialog(QStringLiteral("help_box"), std::make_unique<GUIUtil::HelpMessageBox>(nullptr),
                visit);
    {
        // The dialog gets an index into this model. VisitDialog destroys the dialog before the
        // scope ends, so the index stays valid for the dialog's whole life.
        QStandardItemModel model(1, 1);
        model.setData(model.index(0, 0),
                      QStringLiteral("<b>Status:</b> 12 confirmations<br><b>Date:</b> today"),
                      TransactionTableModel::DetailsHtmlRole);
        VisitDialog(QStringLiteral("transaction_details_dialog"),
                    std::make_unique<TransactionDescDialog>(model.index(0, 0), nullptr), visit);
    }
}

}  // namespace everywindow
