// A picture tab of the main window's tab bar: shows its "on" or "off" picture, triggers its tab
// action when pressed, and follows the tab group's triggers so that only the current tab is lit.
// GUI thread.
#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

#include <memory>

class QAction;

namespace Ui {
class MyWidgetForm;
}

class MyWidgetForm : public QWidget
{
    Q_OBJECT

public:
    MyWidgetForm(const QString& onImagePath, const QString& offImagePath, bool on, QWidget* parent);
    ~MyWidgetForm() override;

    // Shows a picture without changing which one counts as current.
    void showImage(bool on);
    bool isImageOn() const { return imageOn; }
    // Which picture is on show (showImage may differ from the state).
    bool isShowingOnImage() const { return fShowingOn; }

    bool eventFilter(QObject* watched, QEvent* event) override;

Q_SIGNALS:
    void triggeredExt();

public Q_SLOTS:
    // A trigger of the tab group: this tab lights up when it is the triggered, checked one, and
    // goes dark when another member was triggered.
    void changeLogo(QAction* action);

private:
    std::unique_ptr<Ui::MyWidgetForm> ui;
    std::unique_ptr<QPixmap> onImage;
    std::unique_ptr<QPixmap> offImage;
    bool imageOn = false;
    bool fShowingOn = false;
};
