/*
 * Toggles a style sheet to show invalid input and drops it on any text change, on focus and on
 * clear().
 */
#include "qt/qvalidatedlineedit.h"

#include "qt/guiconstants.h"

QValidatedLineEdit::QValidatedLineEdit(QWidget* parent) : QLineEdit(parent)
{
    // textChanged also fires for setText(), so mark a field invalid after filling it.
    connect(this, &QLineEdit::textChanged, this, &QValidatedLineEdit::markValid);
}

void QValidatedLineEdit::setValid(bool valid)
{
    if (valid == validState)
        return;
    setStyleSheet(valid ? QString() : QString::fromLatin1(STYLE_INVALID));
    validState = valid;
}

void QValidatedLineEdit::markValid()
{
    setValid(true);
}

void QValidatedLineEdit::clear()
{
    setValid(true);
    QLineEdit::clear();
}

void QValidatedLineEdit::focusInEvent(QFocusEvent* event)
{
    setValid(true);
    QLineEdit::focusInEvent(event);
}
