#include "qt/notificator.h"

#include "qt/promptseam.h"

#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QWidget>

Notificator::Notificator(const QString& programName, QSystemTrayIcon* trayIcon, QWidget* parent)
    : QObject(parent), parentWidget(parent), programName(programName), trayIcon(trayIcon)
{
    if (trayIcon != nullptr && QSystemTrayIcon::supportsMessages())
        mode = SystemTray;
}

void Notificator::notify(Notificator::Class cls, const QString& title, const QString& text,
                         const QIcon&, int millisTimeout)
{
    // Offscreen and xcb say they show balloons even with no tray to show them from.
    if (mode == SystemTray && QSystemTrayIcon::isSystemTrayAvailable()) {
        QSystemTrayIcon::MessageIcon icon = QSystemTrayIcon::NoIcon;
        switch (cls) {
            case Information:
                icon = QSystemTrayIcon::Information;
                break;
            case Warning:
                icon = QSystemTrayIcon::Warning;
                break;
            case Critical:
                icon = QSystemTrayIcon::Critical;
                break;
        }
        trayIcon->showMessage(title, text, icon, millisTimeout);
        return;
    }
    if (cls == Critical)
        PromptSeam::messageBox(parentWidget, QMessageBox::Critical, title, text, QMessageBox::Ok,
                               QMessageBox::Ok);
    else if (statusBar != nullptr)
        statusBar->showMessage(title + QStringLiteral(": ") + text.simplified(), millisTimeout);
}
