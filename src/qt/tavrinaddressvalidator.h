// The validator of every address entry field (installed by GUIUtil::configureAddressEdit): it
// strips white space and zero-width spaces from the text in place and refuses any character
// outside the base58 alphabet. Length and checksum are the address parser's business.
#pragma once

#include <QValidator>

class TavrinAddressValidator : public QValidator
{
    Q_OBJECT

public:
    explicit TavrinAddressValidator(QObject* parent = nullptr);

    // Intermediate for a text that is empty once cleaned; the cursor position is left alone.
    State validate(QString& input, int& pos) const override;
};
