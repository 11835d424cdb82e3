/*
 * Gathers stateless helpers for the GUI: they turn values into display text, set up entry fields,
 * ask for file names, copy table cells and open items of the data directory. The theme code at the
 * end is the exception, as it keeps one event filter installed on the application for the rest of
 * its life. Prompts go through PromptSeam and never straight to a Qt dialog.
 */
#include "qt/guiutil.h"

#include "qt/promptseam.h"
#include "qt/tavrinaddressvalidator.h"
#include "util/datadir.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDoubleValidator>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QLocale>
#include <QPalette>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTextEdit>
#include <QThread>
#include <QUrl>
#include <QWidget>

#include <boost/filesystem/operations.hpp>

namespace GUIUtil {

QString formatDateTime(const QDateTime& date)
{
    return QLocale::system().toString(date.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           date.toString(QStringLiteral("hh:mm"));
}

QString formatTimestamp(int64_t nTime)
{
    // The cast keeps the low 32 bits, so -1 becomes 4294967295 and shows as a date in 2106.
    return formatDateTime(QDateTime::fromSecsSinceEpoch(static_cast<uint32_t>(nTime)));
}

QFont monospaceFont()
{
    QFont font(QStringLiteral("Monospace"));
    font.setStyleHint(QFont::TypeWriter);
    return font;
}

void configureAddressEdit(QLineEdit* edit, QWidget* parent)
{
    edit->setMaxLength(128);
    // setValidator does not take ownership; the validator lives as long as parent does.
    edit->setValidator(new TavrinAddressValidator(parent));
    edit->setFont(monospaceFont());
}

void configureAmountEdit(QLineEdit* edit, QObject* parent)
{
    auto* validator = new QDoubleValidator(parent);
    validator->setDecimals(8);
    validator->setBottom(0.0);
    edit->setValidator(validator);
    edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

QString escapeHtml(const QString& str, bool fMultiLine)
{
    // Escaping has to come first, or it would also escape the "&" and "<" of the entities and tags
    // added below. "a <b" becomes "a&nbsp;&lt;b".
    QString escaped = str.toHtmlEscaped();
    escaped.replace(QLatin1Char(' '), QStringLiteral("&nbsp;"));
    if (fMultiLine)
        escaped.replace(QLatin1Char('\n'), QStringLiteral("<br>\n"));
    return escaped;
}

QString escapeHtmlString(const std::string& str, bool fMultiLine)
{
    return escapeHtml(QString::fromStdString(str), fMultiLine);
}

QString filterSuffix(const QString& filter)
{
    // The whole text must match: anything, a space, "(*.", the captured suffix, then a closing
    // space or bracket. "Comma separated file (*.csv)" captures "csv"; a filter "All files (*)"
    // has no dot and gives an empty string.
    static const QRegularExpression filterRule(
        QRegularExpression::anchoredPattern(QStringLiteral(".* \\(\\*\\.(.*)[ \\)]")));
    const QRegularExpressionMatch match = filterRule.match(filter);
    return match.hasMatch() ? match.captured(1) : QString();
}

QString askSaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                        const QString& filter, QString* selectedSuffixOut)
{
    const QString startDir =
        dir.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) : dir;
    QString selectedFilter;
    QString result =
        PromptSeam::getSaveFileName(parent, caption, startDir, filter, &selectedFilter);
    const QString selectedSuffix = filterSuffix(selectedFilter);
    // With the csv filter "peers" and "peers." both become "peers.csv", while "peers.txt" keeps
    // its own suffix. A cancelled question leaves result empty, and it must stay empty because
    // callers read that as the cancel.
    if (!result.isEmpty() && QFileInfo(result).suffix().isEmpty() && !selectedSuffix.isEmpty()) {
        if (!result.endsWith(QLatin1Char('.')))
            result.append(QLatin1Char('.'));
        result.append(selectedSuffix);
    }
    if (selectedSuffixOut)
        *selectedSuffixOut = selectedSuffix;
    return result;
}

Qt::ConnectionType guiThreadCallType()
{
    // A blocking-queued call from the GUI thread to itself would wait forever, hence the direct
    // call there. Without an application object there is no thread to queue to, so that case is
    // direct too.
    const QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread())
        return Qt::BlockingQueuedConnection;
    return Qt::DirectConnection;
}

bool isPointOnWindow(const QPoint& point, QWidget* window)
{
    // widgetAt wants screen coordinates and gives null where no widget of this application lies.
    // The comparison is with a top-level widget, so window must be one itself.
    const QWidget* atPoint = QApplication::widgetAt(window->mapToGlobal(point));
    return atPoint && atPoint->window() == window;
}

bool isWindowCovered(QWidget* window)
{
    // The last pixel inside is at w - 1 and h - 1; a point at w or h would already lie outside and
    // make the window look covered.
    const int w = window->width();
    const int h = window->height();
    for (const QPoint& point : {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1),
                                QPoint(w - 1, h - 1), QPoint(w / 2, h / 2)}) {
        if (!isPointOnWindow(point, window))
            return true;
    }
    return false;
}

static void OpenInDataDir(const char* pszName)
{
    // Both the lookup of the directory and the existence test can throw, so both sit inside the
    // try. A missing file ends quietly, with no message to the user.
    boost::filesystem::path path;
    try {
        path = ResolveDataDir(true) / pszName;
        if (!boost::filesystem::exists(path))
            return;
    } catch (const boost::filesystem::filesystem_error&) {
        return;  // no data directory: nothing to open
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(pathToQString(path)));
}

void showDebugLog()
{
    OpenInDataDir("debug.log");
}

void showBackupsFolder()
{
    OpenInDataDir("backups");
}

boost::filesystem::path qstringToPath(const QString& path)
{
    return boost::filesystem::path(path.toStdString());
}

QString pathToQString(const boost::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

void copyToClipboard(const QString& str)
{
    QApplication::clipboard()->setText(str, QClipboard::Clipboard);
    // The selection clipboard serves middle-click pasting on X11; platforms without one ignore
    // this call.
    QApplication::clipboard()->setText(str, QClipboard::Selection);
}

QString selectedCellText(QAbstractItemView* view, int column, int role)
{
    if (!view || !view->selectionModel())
        return QString();
    // selectedRows lists only rows selected across all their columns, so a single selected cell in
    // a wider table counts as no selection. With several rows the first in the list is used, which
    // need not be the topmost.
    const QModelIndexList selection = view->selectionModel()->selectedRows(column);
    if (selection.isEmpty())
        return QString();
    return selection.at(0).data(role).toString();
}

void copySelectedCell(QAbstractItemView* view, int column, int role)
{
    // Repeats the checks of selectedCellText so that without a selected row the clipboard keeps
    // its content and is not overwritten with an empty text.
    if (!view || !view->selectionModel() || view->selectionModel()->selectedRows(column).isEmpty())
        return;
    copyToClipboard(selectedCellText(view, column, role));
}

QString formatPingSeconds(double dSeconds)
{
    // Zero stands for no measurement, not for an instant answer.
    if (dSeconds == 0)
        return QObject::tr("N/A");
    // Pings are timed to the microsecond: three decimals would show a loopback peer's 0.000125
    // as 0.000 where getpeerinfo says 0.000125. Six, less the zeros after the third.
    QString text = QString::number(dSeconds, 'f', 6);
    // The difference counts the point and the digits after it, so trimming stops at three
    // decimals: 0.120000 becomes 0.120, 1.500000 becomes 1.500, and 0.000125 stays whole.
    while (text.endsWith(QLatin1Char('0')) && text.size() - text.indexOf(QLatin1Char('.')) > 4)
        text.chop(1);
    return QObject::tr("%1 s").arg(text);
}

QString formatClockOffset(int64_t nSeconds)
{
    return QObject::tr("%1 s").arg(QString::number(static_cast<int32_t>(nSeconds)));
}

QString formatDuration(int nSeconds)
{
    // 90061 seconds split into 1 d 1 h 1 m 1 s. Parts that are zero are left out, so 3600 is just
    // "1 h".
    const int nDays = nSeconds / 86400;
    const int nHours = (nSeconds % 86400) / 3600;
    const int nMinutes = (nSeconds % 3600) / 60;
    const int nSecs = nSeconds % 60;
    QStringList parts;
    if (nDays != 0)
        parts << QObject::tr("%1 d").arg(nDays);
    if (nHours != 0)
        parts << QObject::tr("%1 h").arg(nHours);
    if (nMinutes != 0)
        parts << QObject::tr("%1 m").arg(nMinutes);
    // Seconds also appear when nothing else does, so a duration of 0 reads "0 s" and not an empty
    // text.
    if (nSecs != 0 || (nDays == 0 && nHours == 0 && nMinutes == 0))
        parts << QObject::tr("%1 s").arg(nSecs);
    return parts.join(QLatin1Char(' '));
}

QString formatServiceFlags(uint64_t nMask)
{
    // Only the low eight bits are looked at. A mask of 5 gives "NETWORK & UNKNOWN[4]"; a mask with
    // only higher bits set gives "None".
    QStringList parts;
    for (int nBit = 0; nBit < 8; ++nBit) {
        const uint64_t nValue = uint64_t{1} << nBit;
        if ((nMask & nValue) == 0)
            continue;
        if (nBit == 0)
            parts << QObject::tr("NETWORK");
        else
            parts << QStringLiteral("%1[%2]").arg(QObject::tr("UNKNOWN")).arg(nValue);
    }
    if (parts.isEmpty())
        return QObject::tr("None");
    return parts.join(QStringLiteral(" & "));
}

const char* const THEME_PLACEHOLDER_COLOUR = "#999999";

namespace {

// Runs after the style sheet has set a field's palette (which copies "color" into the
// placeholder role) and puts the hint colour back; the check ends the palette change it causes.
class PlaceholderColourFilter : public QObject
{
public:
    using QObject::QObject;

    // Sees the events of the whole application, so it sorts out by event type first and by widget
    // class second. It returns false on every path: the event must still reach its widget.
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() != QEvent::PaletteChange && event->type() != QEvent::Polish)
            return false;
        auto* widget = qobject_cast<QWidget*>(object);
        if (widget == nullptr || !(qobject_cast<QLineEdit*>(widget) != nullptr ||
                                   qobject_cast<QPlainTextEdit*>(widget) != nullptr ||
                                   qobject_cast<QTextEdit*>(widget) != nullptr))
            return false;
        const QColor colour{QLatin1String(THEME_PLACEHOLDER_COLOUR)};
        QPalette palette = widget->palette();
        bool fChanged = false;
        // The colour is kept per group, so a disabled or inactive field needs its own entry.
        for (QPalette::ColorGroup group :
             {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            if (palette.color(group, QPalette::PlaceholderText) != colour) {
                palette.setColor(group, QPalette::PlaceholderText, colour);
                fChanged = true;
            }
        }
        if (fChanged)
            widget->setPalette(palette);
        return false;
    }
};

}  // namespace

QString applyThemeStyleSheet()
{
    // Created on the first call that finds an application, so an earlier call leaves it null and a
    // later one tries again. More than one filter would only repeat the work.
    static PlaceholderColourFilter* filter = nullptr;
    if (filter == nullptr && qApp != nullptr) {
        filter = new PlaceholderColourFilter(qApp);
        qApp->installEventFilter(filter);
    }
    QSettings settings;
    const QString theme = settings.value(QStringLiteral("theme"), QString()).toString();
    QString resource = QStringLiteral(":/css/") + theme;
    // An empty setting counts as unset. The default is written back, so later starts find a named
    // theme.
    if (theme.isEmpty()) {
        resource = QStringLiteral(":/css/nocturne");
        settings.setValue(QStringLiteral("theme"), QStringLiteral("nocturne"));
    }
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QByteArray data = file.readAll();
    // The sheet ends at the first NUL byte, if there is one; what follows is not style text. The
    // rest is read as Latin-1, one character a byte.
    const int nNul = data.indexOf('\0');
    if (nNul >= 0)
        data.truncate(nNul);
    return QString::fromLatin1(data);
}

}  // namespace GUIUtil
