// Helpers the GUI's windows share: date, duration, ping and service-flag texts, HTML escaping,
// address and amount fields, the save-file question, clipboard copies, the GUI-thread call type,
// window coverage, opening the log and the backups folder, start on login and the theme's style
// sheet. GUI thread only, except guiThreadCallType.
#pragma once

#include <QDateTime>
#include <QFont>
#include <QString>
#include <QStringList>
#include <Qt>

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <string>

class QAbstractItemView;
class QLineEdit;
class QObject;
class QPoint;
class QWidget;

namespace GUIUtil {

// The system locale's short date, one space, "hh:mm".
QString formatDateTime(const QDateTime& date);
// Seconds since 1970 (as an unsigned 32-bit count, local time) through formatDateTime.
QString formatTimestamp(int64_t nTime);

QFont monospaceFont();
// At most 128 characters, an address validator owned by parent, the monospace font.
void configureAddressEdit(QLineEdit* edit, QWidget* parent);
// A validator of non-negative numbers with 8 decimals owned by parent; right aligned.
void configureAmountEdit(QLineEdit* edit, QObject* parent);

// Qt's HTML escaping, spaces as "&nbsp;", and with fMultiLine line feeds as "<br>\n".
QString escapeHtml(const QString& str, bool fMultiLine = false);
QString escapeHtmlString(const std::string& str, bool fMultiLine = false);

// The save-file question (through PromptSeam). A chosen name without a suffix gets the suffix of
// the selected filter ("Comma separated file (*.csv)" gives ".csv"). Empty when cancelled.
QString askSaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                        const QString& filter, QString* selectedSuffixOut = nullptr);
// The suffix a filter text such as "Comma separated file (*.csv)" names; empty when none.
QString filterSuffix(const QString& filter);

// Direct from the GUI thread, blocking-queued from any other. Any thread.
Qt::ConnectionType guiThreadCallType();

bool isPointOnWindow(const QPoint& point, QWidget* window);
// False only when the corners and the centre of the window are all its own.
bool isWindowCovered(QWidget* window);

// Opens "debug.log" or the "backups" folder of the network's data directory with the desktop,
// when it exists.
void showDebugLog();
void showBackupsFolder();

boost::filesystem::path qstringToPath(const QString& path);
QString pathToQString(const boost::filesystem::path& path);

// The system clipboard, then the selection clipboard.
void copyToClipboard(const QString& str);
void copySelectedCell(QAbstractItemView* view, int column, int role = Qt::EditRole);
QString selectedCellText(QAbstractItemView* view, int column, int role = Qt::EditRole);

QString formatPingSeconds(double dSeconds);
QString formatClockOffset(int64_t nSeconds);
QString formatDuration(int nSeconds);
QString formatServiceFlags(uint64_t nMask);

// Start on login: the XDG autostart entry "Pelmora.desktop" that starts this executable with
// "-min". setStartOnLogin reports file-system failures as false; it never throws.
boost::filesystem::path startupShortcutPath();
bool isStartOnLoginEnabled();
bool setStartOnLogin(bool fEnabled);
// The same for the given executable (setStartOnLogin passes the running one).
bool setStartOnLoginFor(bool fEnabled, const QString& executable);
// The Exec= value that starts the executable with the arguments, quoted by the Desktop Entry
// rules.
QString desktopExecLine(const QString& executable, const QStringList& arguments);

// The style sheet of the "theme" setting (":/css/<theme>", "nocturne" written when unset); empty
// when the resource is missing. The caller applies it to its window. The first call also makes
// every entry field's placeholder THEME_PLACEHOLDER_COLOUR: a style sheet's "color" would paint
// hints like typed text, and Qt 5 style sheets cannot colour them on their own.
QString applyThemeStyleSheet();

// The colour of hints in the theme's entry fields.
extern const char* const THEME_PLACEHOLDER_COLOUR;

}  // namespace GUIUtil
