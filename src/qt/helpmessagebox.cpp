/*
 * Builds the command-line help once, in the constructor, as three texts kept in members: header,
 * node options and GUI options. The box shows the header with the options behind its details
 * button, while printToStandardOutput joins the same three texts, so both ways of asking give the
 * same help.
 */
#include "qt/helpmessagebox.h"

#include "node/helptext.h"
#include "qt/promptseam.h"
#include "util/version.h"

#include <cstdio>

namespace GUIUtil {

HelpMessageBox::HelpMessageBox(QWidget* parent) : QMessageBox(parent)
{
    headerText = tr("Pelmora-Qt") + QLatin1Char(' ') + tr("version") + QLatin1Char(' ') +
                 QString::fromStdString(GetClientBuildString()) + QStringLiteral("\n\n") +
                 tr("Usage:") + QStringLiteral("\n") + QStringLiteral("  Pelmora-Qt [") +
                 tr("command-line options") + QStringLiteral("]                     ") +
                 QStringLiteral("\n");
    coreOptionsText = QString::fromStdString(BuildOptionsHelpText());
    // Option columns of 25 characters line the descriptions up with the node's.
    uiOptionsText =
        tr("UI options") + QStringLiteral(":\n") + QStringLiteral("  -lang=<lang>           ") +
        tr("Set language, for example \"de_DE\" (default: system locale)") + QStringLiteral("\n") +
        QStringLiteral("  -min                   ") + tr("Start minimized") + QStringLiteral("\n") +
        QStringLiteral("  -splash                ") +
        tr("Show splash screen on startup (default: 1)") + QStringLiteral("\n");

    setWindowTitle(tr("Pelmora-Qt"));
    // Plain format keeps the header's line breaks, which rich text would fold into spaces. The
    // padding added below is not part of headerText and so never reaches standard output.
    setTextFormat(Qt::PlainText);
    // The em spaces widen the box so the header does not wrap.
    setText(headerText + QString(50, QChar(0x2003)));
    setDetailedText(coreOptionsText + QStringLiteral("\n") + uiOptionsText);
}

void HelpMessageBox::showHelp()
{
    PromptSeam::execDialog(this);
}

void HelpMessageBox::printToStandardOutput()
{
    const QString strUsage =
        headerText + QStringLiteral("\n") + coreOptionsText + QStringLiteral("\n") + uiOptionsText;
    // The text goes through "%s" so that a percent sign in an option's description is printed as
    // it stands.
    fprintf(stdout, "%s", strUsage.toStdString().c_str());
}

}  // namespace GUIUtil
