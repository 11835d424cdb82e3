// Start on login on the desktops that follow the XDG autostart rules: an entry "Pelmora.desktop"
// in the autostart folder that starts the running executable with "-min".
#include "qt/guiutil.h"

#include "platform/files.h"
#include "util/datadir.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <boost/filesystem/operations.hpp>

#include <string>

namespace GUIUtil {

namespace {
// One argument quoted for an Exec key: in double quotes, a backslash before '"', '`', '$' and
// '\', and '%' doubled (a single '%' would start a field code).
QString QuoteExecArgument(const QString& argument)
{
    QString quoted = QStringLiteral("\"");
    for (const QChar ch : argument) {
        if (ch == QLatin1Char('"') || ch == QLatin1Char('`') || ch == QLatin1Char('$') ||
            ch == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        else if (ch == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += ch;
    }
    return quoted + QLatin1Char('"');
}

// A value of string type in a desktop entry: the backslash and the control characters escaped.
QString EscapeDesktopString(const QString& value)
{
    QString escaped;
    for (const QChar ch : value) {
        switch (ch.unicode()) {
            case '\\':
                escaped += QStringLiteral("\\\\");
                break;
            case '\n':
                escaped += QStringLiteral("\\n");
                break;
            case '\t':
                escaped += QStringLiteral("\\t");
                break;
            case '\r':
                escaped += QStringLiteral("\\r");
                break;
            default:
                escaped += ch;
        }
    }
    return escaped;
}

bool IsPlainArgument(const QString& argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`%");
    for (const QChar ch : argument) {
        if (reserved.contains(ch))
            return false;
    }
    return !argument.isEmpty();
}
}  // namespace

QString desktopExecLine(const QString& executable, const QStringList& arguments)
{
    // The program is always quoted; plain arguments such as "-min" stay as they are.
    QString line = QuoteExecArgument(executable);
    for (const QString& argument : arguments)
        line +=
            QLatin1Char(' ') + (IsPlainArgument(argument) ? argument : QuoteExecArgument(argument));
    return EscapeDesktopString(line);
}

boost::filesystem::path startupShortcutPath()
{
    const boost::filesystem::path folder = GetShellFolderPath(SHELL_FOLDER_STARTUP, true);
    if (folder.empty())
        return folder;
    return folder / "Pelmora.desktop";
}

bool isStartOnLoginEnabled()
{
    const boost::filesystem::path path = startupShortcutPath();
    boost::system::error_code ec;
    return !path.empty() && boost::filesystem::exists(path, ec);
}

bool setStartOnLoginFor(bool fEnabled, const QString& executable)
{
    const boost::filesystem::path path = startupShortcutPath();
    try {
        if (!path.empty() && boost::filesystem::exists(path))
            boost::filesystem::remove(path);
    } catch (const boost::filesystem::filesystem_error&) {
        return false;  // the old entry stays; the caller reports the switch as failed
    }
    if (!fEnabled)
        return true;
    if (path.empty())
        return false;  // no autostart folder: nothing would start the program

    const QString folder = QFileInfo(executable).absolutePath();
    const QString entry = QStringLiteral(
                              "[Desktop Entry]\n"
                              "Type=Application\n"
                              "Name=Pelmora\n"
                              "Exec=%1\n"
                              "Path=%2\n"
                              "Terminal=false\n")
                              .arg(desktopExecLine(executable, {QStringLiteral("-min")}),
                                   EscapeDesktopString(folder));
    const std::string data = entry.toStdString();
    std::string strError;
    return ReplaceFileContents(path.string(), data, 0644, strError);
}

bool setStartOnLogin(bool fEnabled)
{
    return setStartOnLoginFor(fEnabled, QCoreApplication::applicationFilePath());
}

}  // namespace GUIUtil
