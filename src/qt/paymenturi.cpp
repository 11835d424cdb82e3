/*
 * Turns a payment URI into a recipient. The string form only rewrites the slashed spelling and
 * passes the result to the QUrl form, which does the checking. Fields gather in a local recipient
 * that is copied out at the very end, so a rejected URI leaves the caller's object untouched.
 */
#include "qt/paymenturi.h"

#include "qt/sendcoinsrecipient.h"
#include "qt/tavrinunits.h"

#include <QList>
#include <QPair>
#include <QUrl>
#include <QUrlQuery>

namespace GUIUtil {

namespace {

const QString SCHEME = QStringLiteral("Pelmora");
const QString REQUIRED_PREFIX = QStringLiteral("req-");

}  // namespace

bool parsePaymentUriString(QString uri, SendCoinsRecipient* pOut)
{
    // "Pelmora://ADDR" would make ADDR the host; as "Pelmora:ADDR" it is the path.
    const QString strSlashed = SCHEME + QStringLiteral("://");
    if (uri.startsWith(strSlashed, Qt::CaseInsensitive))
        uri.replace(0, strSlashed.size(), SCHEME + QLatin1Char(':'));
    return parsePaymentUri(QUrl(uri, QUrl::TolerantMode), pOut);
}

bool parsePaymentUri(const QUrl& uri, SendCoinsRecipient* pOut)
{
    if (uri.scheme().compare(SCHEME, Qt::CaseInsensitive) != 0)
        return false;

    SendCoinsRecipient recipient;
    recipient.address = uri.path(QUrl::FullyDecoded);
    const QList<QPair<QString, QString>> items = QUrlQuery(uri).queryItems(QUrl::PrettyDecoded);
    // Each item is a copy because the prefix is cut from its key: "req-label" is then handled as
    // "label".
    for (QPair<QString, QString> item : items) {
        const bool fRequired = item.first.startsWith(REQUIRED_PREFIX);
        if (fRequired)
            item.first.remove(0, REQUIRED_PREFIX.size());
        if (item.first == QLatin1String("label")) {
            recipient.label = item.second;
        } else if (item.first == QLatin1String("amount")) {
            qint64 nAmount = 0;
            // An empty amount is skipped, not refused, even when marked as required.
            if (item.second.isEmpty())
                continue;
            if (!TavrinUnits::parse(TavrinUnits::UnitMain, item.second, &nAmount))
                return false;
            recipient.amount = nAmount;
        } else if (fRequired) {
            // An unknown key matters only when required: "foo=1" is ignored, "req-foo=1" rejects
            // the whole URI.
            return false;
        }
    }
    if (pOut != nullptr)
        *pOut = recipient;
    return true;
}

}  // namespace GUIUtil
