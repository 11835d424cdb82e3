// Short desktop notifications for the main window: a balloon of the tray icon where the tray
// shows messages; otherwise only critical notices reach the user, as a modal box. GUI thread.
#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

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

    Mode currentMode() const { return mode; }

public Q_SLOTS:
    // The icon is kept for callers' sake; balloons show the class's standard icon.
    void notify(Notificator::Class cls, const QString& title, const QString& text,
                const QIcon& icon = QIcon(), int millisTimeout = 10000);

private:
    QWidget* parentWidget;
    QString programName;
    Mode mode = None;
    QSystemTrayIcon* trayIcon;
};
