// The one door through which the GUI asks the user something modally: running a dialog (message
// boxes included) and asking for a file name to save to. By default it runs the real dialog;
// tests install handlers that answer at once and record what was asked, so nothing waits for a
// person. GUI thread only.
#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

class QDialog;
class QWidget;

class PromptSeam
{
public:
    // Answers a modal run of the dialog with the result exec() would have returned (a
    // QDialog::DialogCode, or the QMessageBox::StandardButton pressed for a message box).
    using DialogHandler = std::function<int(QDialog* dialog)>;
    // Answers the save-file question: the chosen name (empty: cancelled); may set *pSelectedFilter.
    using SaveFileNameHandler =
        std::function<QString(QWidget* parent, const QString& caption, const QString& dir,
                              const QString& filter, QString* pSelectedFilter)>;

    // dialog->exec(), or the installed handler's answer.
    static int execDialog(QDialog* dialog);
    // A message box with the parent, icon, title, text and buttons, run through execDialog;
    // returns the button pressed.
    static QMessageBox::StandardButton messageBox(
        QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    // QFileDialog::getSaveFileName, or the installed handler's answer.
    static QString getSaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                   const QString& filter, QString* pSelectedFilter);

    // An empty handler restores the real dialogs.
    static void setDialogHandler(DialogHandler handler);
    static void setSaveFileNameHandler(SaveFileNameHandler handler);
    static void reset();
};
