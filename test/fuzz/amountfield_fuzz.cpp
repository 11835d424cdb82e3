// The send form's amount and address fields on arbitrary text: the amount parse of each display
// unit and the address field's validator with the address check behind it. The parse agrees
// with an independent reading of the plain form and takes back the text of what it read; the
// validator leaves no blank behind, settles in one pass, and passes every valid address.
#include <cstdint>
#include <string>

#include <QString>

#include "chain/base58check.h"
#include "fuzz_check.h"
#include "key/stealth.h"
#include "qt/tavrinaddressvalidator.h"
#include "qt/tavrinunits.h"

namespace {

// An independent reading of the plain form in a unit of nDecimals: spaces and thin spaces
// anywhere (a text of only these reads as 0), an optional sign first, ASCII digits with at most one
// point and at most nDecimals after it, at most 18 digits once the fraction is padded. False when
// the text is not of that form.
bool ReadPlainAmount(const QString& text, int nDecimals, int64_t& nOut)
{
    std::string strDigits;
    int nPoints = 0;
    int nFraction = 0;
    bool fNegative = false;
    bool fSignSeen = false;
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c == u' ' || c == 0x2009)
            continue;
        if ((c == u'-' || c == u'+') && !fSignSeen && strDigits.empty() && nPoints == 0) {
            fSignSeen = true;
            fNegative = c == u'-';
            continue;
        }
        if (c == u'.') {
            if (++nPoints > 1)
                return false;
            continue;
        }
        if (c < u'0' || c > u'9')
            return false;
        strDigits += static_cast<char>(c);
        if (nPoints)
            nFraction++;
    }
    if (nFraction > nDecimals)
        return false;
    strDigits.append(nDecimals - nFraction, '0');
    // The sign counts as one of the 18 places.
    if (strDigits.size() + (fSignSeen ? 1 : 0) > 18)
        return false;
    int64_t n = 0;
    for (const char ch : strDigits)
        n = n * 10 + (ch - '0');
    nOut = fNegative ? -n : n;
    return true;
}

}  // namespace

FUZZ_SETUP()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size));

    for (const TavrinUnits::UnitId unit : TavrinUnits::allUnits()) {
        qint64 nAmount = -1;
        const bool fParsed = TavrinUnits::parse(unit, text, &nAmount);
        int64_t nExpected = 0;
        if (!text.isEmpty() && ReadPlainAmount(text, TavrinUnits::unitDecimals(unit), nExpected))
            FUZZ_CHECK(fParsed && nAmount == nExpected);
        if (fParsed) {
            qint64 nBack = -1;
            FUZZ_CHECK(TavrinUnits::parse(unit, TavrinUnits::format(unit, nAmount), &nBack));
            FUZZ_CHECK(nBack == nAmount);
        }
    }

    TavrinAddressValidator validator;
    QString input = text;
    int nPos = 0;
    const QValidator::State state = validator.validate(input, nPos);
    for (const QChar ch : input)
        FUZZ_CHECK(!ch.isSpace() && ch.unicode() != 0x200B && ch.unicode() != 0xFEFF);
    FUZZ_CHECK((state == QValidator::Intermediate) == input.isEmpty());
    QString again = input;
    FUZZ_CHECK(validator.validate(again, nPos) == state && again == input);

    const std::string strAddress = input.toStdString();
    const bool fValid = (strAddress.size() > 75 && IsStealthAddressString(strAddress)) ||
                        CBase58Address(strAddress).IsValid();
    if (fValid)
        FUZZ_CHECK(state == QValidator::Acceptable);
    return 0;
}
