// One payment to send: the address text (base58 or stealth), the label it goes into the address
// book under, an optional note and amount, and the send options the first recipient carries.
// A value type, registered with the meta-object system.
#pragma once

#include "util/amount.h"

#include <QMetaType>
#include <QString>

class SendCoinsRecipient
{
public:
    QString address;
    QString label;
    QString narration;
    // 1 any spendable output, 2 only mixing denominations.
    int coinSource = 1;
    bool useSwiftlock = false;
    CAmount amount = 0;
    // 1 plain base58 address, 2 stealth address.
    int addressType = 1;
};

Q_DECLARE_METATYPE(SendCoinsRecipient)
