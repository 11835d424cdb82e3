// Short desktop notifications for the main window: a balloon of the tray icon while a tray is
// there to show it; otherwise a critical notice as a modal box and the others on the window's
// status bar. GUI thread.
#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

class QStatusBar;
class QSystemTrayIcon;
class QWidget;

class Notificator : public QObject
{
    Q_OBJECT

public:
    enum Class
    {
        Information = 0,
        Warning = 1,
        Critical = 2,
    };
    enum Mode
    {
        None = 0,
        SystemTray = 2,
    };

    // The tray icon is not owned and may be null; parent also parents the fallback box.
    Notificator(const QString& programName, QSystemTrayIcon* trayIcon, QWidget* parent);

    // SystemTray where the platform can show balloons; they are shown only while a tray is
    // available.
    Mode currentMode() const { return mode; }

    // Where notices that are not critical go while there is no tray; not owned, may be null.
    void setStatusBar(QStatusBar* bar) { statusBar = bar; }

public Q_SLOTS:
    // The icon is kept for callers' sake; balloons show the class's standard icon.
    void notify(Notificator::Class cls, const QString& title, const QString& text,
                const QIcon& icon = QIcon(), int millisTimeout = 10000);

private:
    QWidget* parentWidget;
    QString programName;
    Mode mode = None;
    QSystemTrayIcon* trayIcon;
    QStatusBar* statusBar = nullptr;
};
