// Payment URIs: "Pelmora:" (any case), the address as the path, then optional query items
// "label", "amount" (in whole coins) and keys that "req-" marks as required. The program reads
// these URIs; it never writes them. Pure; any thread.
#pragma once

#include <QString>

class QUrl;
class SendCoinsRecipient;

namespace GUIUtil {

// True when the URI is a payment URI whose items are all understood; *pOut (when given) then
// holds its address, label and amount. A leading "Pelmora://" is read as "Pelmora:".
bool parsePaymentUriString(QString uri, SendCoinsRecipient* pOut);
bool parsePaymentUri(const QUrl& uri, SendCoinsRecipient* pOut);

}  // namespace GUIUtil
