#include "qt/qvalidatedtextedit.h"

#include "qt/guiconstants.h"

QValidatedTextEdit::QValidatedTextEdit(QWidget* parent) : QPlainTextEdit(parent), errorText("") {}

void QValidatedTextEdit::setValid(bool valid)
{
    // No early return: a second call must still take out an error text the user left alone.
    setStyleSheet(valid ? QString() : QString::fromLatin1(STYLE_INVALID));
    if (valid) {
        if (toPlainText() == errorText)
            setPlainText(QString());
    } else if (toPlainText().isEmpty()) {
        setPlainText(errorText);
    }
}

void QValidatedTextEdit::setErrorText(QString text)
{
    errorText = text;
}

void QValidatedTextEdit::markValid()
{
    setValid(true);
}

void QValidatedTextEdit::clear()
{
    setValid(true);
    QPlainTextEdit::clear();
}

void QValidatedTextEdit::focusInEvent(QFocusEvent* event)
{
    setValid(true);
    QPlainTextEdit::focusInEvent(event);
}
