/*
 * Cleans an address in place first, then checks what is left character by character, so blanks
 * pasted along with an address do not make it invalid.
 */
#include "qt/tavrinaddressvalidator.h"

TavrinAddressValidator::TavrinAddressValidator(QObject* parent) : QValidator(parent) {}

static bool IsBase58Char(QChar ch)
{
    const char16_t c = ch.unicode();
    const bool fAlnum = (c >= '1' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    return fAlnum && c != 'O' && c != 'I' && c != 'l';
}

QValidator::State TavrinAddressValidator::validate(QString& input, int& /*pos*/) const
{
    // The index stays put after a removal, because the next character has moved into its place.
    for (int i = 0; i < input.size();) {
        const QChar ch = input.at(i);
        if (ch.isSpace() || ch.unicode() == 0x200B || ch.unicode() == 0xFEFF)
            input.remove(i, 1);
        else
            ++i;
    }
    if (input.isEmpty())
        return Intermediate;
    for (const QChar ch : input) {
        if (!IsBase58Char(ch))
            return Invalid;
    }
    return Acceptable;
}
