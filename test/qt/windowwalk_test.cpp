// Every page and dialog walked as the user meets them (everywindow.h): no accelerator taken by
// two controls of one view.
#include "everywindow.h"
#include "qt/qt_harness.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QMenuBar>
#include <QShortcut>
#include <QTabBar>
#include <QWidget>

#include <map>
#include <vector>

namespace {

// Who takes a key, for the failure message.
QString Describe(const QObject* owner, const QString& text)
{
    const QString name = owner->objectName().isEmpty()
                             ? QLatin1String(owner->metaObject()->className())
                             : owner->objectName();
    return name + QStringLiteral(" \"") + text + QLatin1Char('"');
}

bool IsAltKey(const QKeySequence& key)
{
    return key.count() == 1 && (key[0] & Qt::KeyboardModifierMask) == Qt::AltModifier;
}

// The Alt keys the view's controls answer while it is in front: buttons and check boxes (their
// mnemonic or shortcut), labels with a buddy, group boxes, tab titles, menu bar titles and
// shortcuts of widgets and actions on show.
std::map<QString, std::vector<QString>> AltKeys(QWidget* window)
{
    std::map<QString, std::vector<QString>> keys;
    const auto take = [&keys](const QKeySequence& key, const QString& who) {
        if (IsAltKey(key))
            keys[key.toString()].push_back(who);
    };
    const auto shown = [window](const QWidget* widget) {
        return widget != nullptr && (widget == window || widget->isVisibleTo(window)) &&
               widget->isEnabled();
    };
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!shown(widget))
            continue;
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            take(button->shortcut(), Describe(button, button->text()));
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            if (label->buddy() != nullptr)
                take(QKeySequence::mnemonic(label->text()), Describe(label, label->text()));
        } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
            take(QKeySequence::mnemonic(box->title()), Describe(box, box->title()));
        } else if (auto* bar = qobject_cast<QTabBar*>(widget)) {
            for (int i = 0; i < bar->count(); ++i)
                if (bar->isTabEnabled(i))
                    take(QKeySequence::mnemonic(bar->tabText(i)), Describe(bar, bar->tabText(i)));
        } else if (auto* menuBar = qobject_cast<QMenuBar*>(widget)) {
            for (QAction* action : menuBar->actions())
                if (action->isVisible() && action->isEnabled())
                    take(QKeySequence::mnemonic(action->text()), Describe(menuBar, action->text()));
        }
    }
    for (QShortcut* shortcut : window->findChildren<QShortcut*>())
        if (shortcut->isEnabled() && shown(shortcut->parentWidget()))
            take(shortcut->key(), Describe(shortcut, shortcut->key().toString()));
    for (QAction* action : window->findChildren<QAction*>()) {
        if (!action->isEnabled() || action->shortcutContext() == Qt::WidgetShortcut)
            continue;
        for (QWidget* on : action->associatedWidgets())
            if (on != window && shown(on) && qobject_cast<QMenuBar*>(on) == nullptr) {
                take(action->shortcut(), Describe(action, action->text()));
                break;
            }
    }
    return keys;
}

TEST(WindowWalk, NoAcceleratorIsTakenTwiceInAView)
{
    int nViews = 0;
    everywindow::ForEachView([&nViews](const QString& name, QWidget* window) {
        ++nViews;
        for (const auto& entry : AltKeys(window)) {
            if (entry.second.size() < 2)
                continue;
            QStringList who;
            for (const QString& owner : entry.second)
                who << owner;
            ADD_FAILURE() << name.toStdString() << ": " << entry.first.toStdString() << " taken by "
                          << who.join(QStringLiteral(", ")).toStdString();
        }
    });
    EXPECT_GE(nViews, 30);
}

}  // namespace
