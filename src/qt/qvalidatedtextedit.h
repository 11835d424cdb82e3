// A plain-text editor that a form can mark invalid: a red background and, while the editor is
// empty, the error text written inside it, taken out again when the editor is marked valid.
// Typing alone does not change the mark. GUI thread only.
#pragma once

#include <QPlainTextEdit>
#include <QString>

class QValidatedTextEdit : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit QValidatedTextEdit(QWidget* parent = nullptr);
    void clear();

public Q_SLOTS:
    void setValid(bool valid);
    void setErrorText(QString errorText);

protected:
    void focusInEvent(QFocusEvent* event) override;

private Q_SLOTS:
    void markValid();

private:
    QString errorText;
};
