// Every page and dialog walked as the user meets them (everywindow.h): no accelerator taken by
// two controls of one view.
#include "everywindow.h"
#include "qt/qt_harness.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QMenuBar>
#include <QShortcut>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTabBar>
#include <QTextDocument>
#include <QWidget>

#include <algorithm>
#include <map>
#include <vector>

namespace {

// Who takes a key, for the failure message.
QString Describe(const QObject* owner, const QString& text)
{
    // Many controls have no object name; their class name then keeps the message readable.
    const QString name = owner->objectName().isEmpty()
                             ? QLatin1String(owner->metaObject()->className())
                             : owner->objectName();
    return name + QStringLiteral(" \"") + text + QLatin1Char('"');
}

bool IsAltKey(const QKeySequence& key)
{
    // The count is tested first because an empty sequence has no key[0]. The modifiers must be Alt
    // and nothing else: Alt+S passes, Ctrl+Alt+S and a two-step sequence do not.
    return key.count() == 1 && (key[0] & Qt::KeyboardModifierMask) == Qt::AltModifier;
}

// The Alt keys the view's controls answer while it is in front: buttons and check boxes (their
// mnemonic or shortcut), labels with a buddy, group boxes, tab titles, menu bar titles and
// shortcuts of widgets and actions on show.
std::map<QString, std::vector<QString>> AltKeys(QWidget* window)
{
    // Keyed by the sequence as text, such as "Alt+S". A list with two names in it is a clash.
    std::map<QString, std::vector<QString>> keys;
    // Callers hand over whatever they find: a text without a mnemonic gives an empty sequence,
    // which IsAltKey drops here.
    const auto take = [&keys](const QKeySequence& key, const QString& who) {
        if (IsAltKey(key))
            keys[key.toString()].push_back(who);
    };
    // Visibility is asked relative to the window, so a control on a tab page that is not in front
    // does not count, and two pages may share a letter. The null test serves shortcuts whose
    // parent is not a widget.
    const auto shown = [window](const QWidget* widget) {
        return widget != nullptr && (widget == window || widget->isVisibleTo(window)) &&
               widget->isEnabled();
    };
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!shown(widget))
            continue;
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            // The shortcut is read rather than the text: setting a text with a mnemonic sets it
            // too, and one set explicitly afterwards replaces it.
            take(button->shortcut(), Describe(button, button->text()));
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            // A label only passes its key on to a buddy; without one its mnemonic moves no focus
            // and cannot clash.
            if (label->buddy() != nullptr)
                take(QKeySequence::mnemonic(label->text()), Describe(label, label->text()));
        } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
            take(QKeySequence::mnemonic(box->title()), Describe(box, box->title()));
        } else if (auto* bar = qobject_cast<QTabBar*>(widget)) {
            for (int i = 0; i < bar->count(); ++i)
                if (bar->isTabEnabled(i))
                    take(QKeySequence::mnemonic(bar->tabText(i)), Describe(bar, bar->tabText(i)));
        } else if (auto* menuBar = qobject_cast<QMenuBar*>(widget)) {
            // Only the titles answer Alt from the window. The mnemonics of entries inside a menu
            // work while that menu is open, so they are not gathered.
            for (QAction* action : menuBar->actions())
                if (action->isVisible() && action->isEnabled())
                    take(QKeySequence::mnemonic(action->text()), Describe(menuBar, action->text()));
        }
    }
    for (QShortcut* shortcut : window->findChildren<QShortcut*>())
        if (shortcut->isEnabled() && shown(shortcut->parentWidget()))
            take(shortcut->key(), Describe(shortcut, shortcut->key().toString()));
    for (QAction* action : window->findChildren<QAction*>()) {
        // A WidgetShortcut action answers only while its own widget has the focus, so it does not
        // compete across the view.
        if (!action->isEnabled() || action->shortcutContext() == Qt::WidgetShortcut)
            continue;
        // Menu bars are passed over because their titles were taken above.
        for (QWidget* on : action->associatedWidgets())
            if (on != window && shown(on) && qobject_cast<QMenuBar*>(on) == nullptr) {
                take(action->shortcut(), Describe(action, action->text()));
                // One action may sit on several widgets. It is counted once, or it would appear to
                // clash with itself.
                break;
            }
    }
    return keys;
}

TEST(WindowWalk, NoAcceleratorIsTakenTwiceInAView)
{
    int nViews = 0;
    // The callback reports with ADD_FAILURE, which does not stop the test, so one run lists the
    // clashes of every view it walks.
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
    // A walk that opened nothing would find no clash and pass; the floor on the count prevents
    // that.
    EXPECT_GE(nViews, 30);
}

}  // namespace

namespace {

// Why the widget's text does not fit in what the user sees of it, or empty when it fits.
QString Clipped(QWidget* widget)
{
    // The branches below go by kind of widget. QHeaderView derives from QAbstractItemView, so
    // headers must be asked about before item views. A kind without a branch counts as fitting.
    const QFontMetrics metrics = widget->fontMetrics();
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        if (label->text().isEmpty() || label->pixmap(Qt::ReturnByValue).isNull() == false ||
            label->movie() != nullptr)
            return QString();
        // The text is drawn inside the frame and the label's own margin, so both come off the room
        // it is given.
        const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(),
                                                          -label->margin(), -label->margin());
        if (label->wordWrap()) {
            // Wrapped text adapts to the width, so only the height can fall short. heightForWidth
            // already includes frame and margin, hence the comparison with the full height and not
            // with room.
            const int nNeed = label->heightForWidth(label->width());
            if (label->height() < nNeed)
                return QStringLiteral("wrapped label %1x%2 needs height %3")
                    .arg(label->width())
                    .arg(label->height())
                    .arg(nNeed);
            return QString();
        }
        QSize need;
        if (Qt::mightBeRichText(label->text()) && label->textFormat() != Qt::PlainText) {
            QTextDocument document;
            document.setDefaultFont(label->font());
            // QTextDocument has a margin of its own by default, which would make the text seem
            // larger than the label draws it.
            document.setDocumentMargin(0);
            document.setHtml(label->text());
            need = document.size().toSize();
        } else {
            QString text = label->text();
            // A mnemonic's mark is drawn as an underline and takes no width: "&Amount" is measured
            // as "Amount".
            text.remove(QLatin1Char('&'));
            need = metrics.size(0, text);
        }
        // Up and down only the ink counts: a line's box has room above and below it.
        const int nInk = Qt::mightBeRichText(label->text())
                             ? need.height()
                             : metrics.tightBoundingRect(label->text()).height();
        // Width is held to the full measure, height to the ink alone: a line box 17 high with 10
        // of ink fits a room 12 high.
        if (room.width() < need.width() || room.height() < nInk)
            return QStringLiteral("label text %1x%2 in %3x%4")
                .arg(need.width())
                .arg(need.height())
                .arg(room.width())
                .arg(room.height());
        return QString();
    }
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        if (button->text().isEmpty())
            return QString();
        // The size hint includes the style's padding and any icon, so the width is held to it. The
        // height need only hold one line of the font.
        const QSize need = button->sizeHint();
        if (button->width() < need.width() || button->height() < metrics.height())
            return QStringLiteral("button %1x%2 needs %3x%4")
                .arg(button->width())
                .arg(button->height())
                .arg(need.width())
                .arg(need.height());
        return QString();
    }
    if (auto* header = qobject_cast<QHeaderView*>(widget)) {
        if (header->orientation() != Qt::Horizontal || header->model() == nullptr)
            return QString();
        QStringList clipped;
        for (int i = 0; i < header->count(); ++i) {
            if (header->isSectionHidden(i) || header->sectionSize(i) == 0)
                continue;
            const QString text =
                header->model()->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString();
            // The style is asked for the section's width with the same kind of option a header
            // paints from, so its margins are part of the need.
            QStyleOptionHeader option;
            option.initFrom(header);
            option.section = i;
            option.text = text;
            option.fontMetrics = header->fontMetrics();
            // The sort arrow takes room beside the title, so the sorted column needs more width
            // than the same title unsorted.
            if (header->isSortIndicatorShown() && header->sortIndicatorSection() == i)
                option.sortIndicator = QStyleOptionHeader::SortDown;
            const int nNeed =
                header->style()
                    ->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), header)
                    .width();
            if (!text.isEmpty() && header->sectionSize(i) < nNeed)
                clipped << QStringLiteral("column \"%1\" %2 needs %3")
                               .arg(text)
                               .arg(header->sectionSize(i))
                               .arg(nNeed);
        }
        // With nothing clipped the list is empty and joins to an empty string, which callers read
        // as a fit.
        return clipped.join(QStringLiteral("; "));
    }
    if (auto* view = qobject_cast<QAbstractItemView*>(widget)) {
        if (view->model() == nullptr || qobject_cast<QHeaderView*>(widget) != nullptr)
            return QString();
        QStringList clipped;
        const QAbstractItemModel* model = view->model();
        // The cap of 50 rows keeps long models quick.
        for (int row = 0; row < model->rowCount() && row < 50; ++row)
            for (int column = 0; column < model->columnCount(); ++column) {
                const QModelIndex index = model->index(row, column);
                // Cells scrolled out of the viewport are skipped below. One that is partly in view
                // is judged by its whole width, since scrolling would reveal the rest.
                const QRect cell = view->visualRect(index);
                if (!cell.isValid() || !cell.intersects(view->viewport()->rect()))
                    continue;
                // The hint comes from the view's delegate, so it covers what the delegate adds
                // around the text.
                const int nNeed = view->sizeHintForIndex(index).width();
                if (cell.width() < nNeed)
                    clipped << QStringLiteral("cell %1,%2 \"%3\" %4 needs %5")
                                   .arg(row)
                                   .arg(column)
                                   .arg(index.data().toString())
                                   .arg(cell.width())
                                   .arg(nNeed);
            }
        return clipped.join(QStringLiteral("; "));
    }
    return QString();
}

TEST(WindowWalk, EveryTextFitsItsPlace)
{
    everywindow::ForEachView([](const QString& name, QWidget* window) {
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            // Widgets hidden within the view, such as those on a tab page behind, may never have
            // been laid out, so their sizes say nothing.
            if (!widget->isVisibleTo(window) || widget->width() <= 0)
                continue;
            const QString why = Clipped(widget);
            if (!why.isEmpty())
                ADD_FAILURE() << name.toStdString() << ": "
                              << (widget->objectName().isEmpty()
                                      ? QLatin1String(widget->metaObject()->className())
                                      : widget->objectName())
                                     .toStdString()
                              << " " << why.toStdString();
        }
    });
}

}  // namespace
