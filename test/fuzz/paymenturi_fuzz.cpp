// "Pelmora:" payment URIs as another program or a dropped link hands them to the window, read
// from arbitrary text. An accepted URI gives the same answer with or without a recipient to
// fill; its address and amount, written back into a URI of their own, read back the same.
#include <cstdint>

#include <QString>
#include <QUrl>

#include "fuzz_check.h"
#include "qt/paymenturi.h"
#include "qt/sendcoinsrecipient.h"
#include "qt/tavrinunits.h"

FUZZ_SETUP()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString uri =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size));
    SendCoinsRecipient recipient;
    const bool fParsed = GUIUtil::parsePaymentUriString(uri, &recipient);
    FUZZ_CHECK(GUIUtil::parsePaymentUriString(uri, nullptr) == fParsed);
    if (!fParsed)
        return 0;

    QString strBack = QStringLiteral("Pelmora:") +
                      QString::fromLatin1(QUrl::toPercentEncoding(recipient.address));
    if (recipient.amount != 0)
        strBack += QStringLiteral("?amount=") +
                   TavrinUnits::format(TavrinUnits::UnitMain, recipient.amount);
    SendCoinsRecipient back;
    FUZZ_CHECK(GUIUtil::parsePaymentUriString(strBack, &back));
    FUZZ_CHECK(back.address == recipient.address);
    FUZZ_CHECK(back.amount == recipient.amount);
    return 0;
}
