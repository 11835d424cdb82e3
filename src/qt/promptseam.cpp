/*
 * Routes modal questions either to an installed handler or to the real Qt dialog. Each of the two
 * handlers lives in a function-local static that the setters overwrite and the question methods
 * consult on every call; message boxes share the dialog handler because they run through
 * execDialog.
 */
#include "qt/promptseam.h"

#include <QDialog>
#include <QFileDialog>

namespace {
// GUI thread only, like every caller.
PromptSeam::DialogHandler& InstalledDialogHandler()
{
    // Created empty on first use, so it does not depend on the initialization order of other
    // statics. Returning a reference lets the setters replace it in place.
    static PromptSeam::DialogHandler handler;
    return handler;
}

PromptSeam::SaveFileNameHandler& InstalledSaveFileNameHandler()
{
    static PromptSeam::SaveFileNameHandler handler;
    return handler;
}
}  // namespace

int PromptSeam::execDialog(QDialog* dialog)
{
    // An empty std::function tests false, which selects the real dialog.
    if (const DialogHandler& handler = InstalledDialogHandler())
        return handler(dialog);
    return dialog->exec();
}

QMessageBox::StandardButton PromptSeam::messageBox(QWidget* parent, QMessageBox::Icon icon,
                                                   const QString& title, const QString& text,
                                                   QMessageBox::StandardButtons buttons,
                                                   QMessageBox::StandardButton defaultButton)
{
    // The box lives on the stack, so a handler must not keep the pointer it receives after it
    // returns.
    QMessageBox box(icon, title, text, buttons, parent);
    box.setDefaultButton(defaultButton);
    return static_cast<QMessageBox::StandardButton>(execDialog(&box));
}

QString PromptSeam::getSaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                    const QString& filter, QString* pSelectedFilter)
{
    if (const SaveFileNameHandler& handler = InstalledSaveFileNameHandler())
        return handler(parent, caption, dir, filter, pSelectedFilter);
    return QFileDialog::getSaveFileName(parent, caption, dir, filter, pSelectedFilter);
}

void PromptSeam::setDialogHandler(DialogHandler handler)
{
    InstalledDialogHandler() = std::move(handler);
}

void PromptSeam::setSaveFileNameHandler(SaveFileNameHandler handler)
{
    InstalledSaveFileNameHandler() = std::move(handler);
}

void PromptSeam::reset()
{
    InstalledDialogHandler() = nullptr;
    InstalledSaveFileNameHandler() = nullptr;
}
