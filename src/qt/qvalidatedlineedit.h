// A line edit that can be marked invalid (red background); editing or focusing it clears the
// mark. Its user property is the line edit's text. GUI thread only.
#pragma once

#include <QLineEdit>

class QValidatedLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit QValidatedLineEdit(QWidget* parent = nullptr);
    void clear();

public Q_SLOTS:
    void setValid(bool valid);

protected:
    void focusInEvent(QFocusEvent* event) override;

private Q_SLOTS:
    void markValid();

private:
    bool validState = true;
};
