#include "qt/optionsmodel.h"

#include "net/net.h"
#include "net/netbase.h"
#include "qt/guiutil.h"
#include "util/options.h"
#include "wallet/walletmixing.h"
#include "wallet/walletsettings.h"

#include <QNetworkProxy>
#include <QSettings>

std::atomic<bool> fUseBlackTheme{false};

namespace {
const QString KEY_PROXY_ADDRESS = QStringLiteral("addrProxy");

// Stores the default under key unless the key is there; returns the stored value.
QVariant StoreDefault(QSettings& settings, const QString& key, const QVariant& value)
{
    if (!settings.contains(key))
        settings.setValue(key, value);
    return settings.value(key);
}

// The stored proxy address as host and port, split at the last ":"; a missing part is empty.
std::pair<QString, QString> StoredProxyParts(const QSettings& settings)
{
    const QString address = settings.value(KEY_PROXY_ADDRESS).toString();
    const int nColon = address.lastIndexOf(QLatin1Char(':'));
    if (nColon < 0)
        return {address, QString()};
    return {address.left(nColon), address.mid(nColon + 1)};
}
}  // namespace

OptionsModel::OptionsModel(QObject* parent) : QAbstractListModel(parent)
{
    loadSettings();
}

void OptionsModel::loadSettings()
{
    QSettings settings;
    setRestartNeeded(false);

    fMinimizeToTray = StoreDefault(settings, QStringLiteral("fMinimizeToTray"), false).toBool();
    fMinimizeOnClose = StoreDefault(settings, QStringLiteral("fMinimizeOnClose"), false).toBool();
    nDisplayUnit = StoreDefault(settings, QStringLiteral("nDisplayUnit"), 0).toInt();
    fUseBlackTheme = settings.value(QStringLiteral("fUseBlackTheme"), false).toBool();
    fCoinControlFeatures =
        StoreDefault(settings, QStringLiteral("fCoinControlFeatures"), false).toBool();

    const QVariant rounds = StoreDefault(settings, QStringLiteral("nVeilmixRounds"), 2);
    nVeilmixRounds = rounds.toInt();
    const QVariant anonymize = StoreDefault(settings, QStringLiteral("nAnonymizePLMAmount"), 1000);
    nAnonymizePelmoraAmount = anonymize.toInt();
    // The user's own "-veilmixrounds" or "-anonymizepelmoraamount" wins without a note.
    (void)SetOptionDefault("-veilmixrounds", rounds.toString().toStdString());
    (void)SetOptionDefault("-anonymizepelmoraamount", anonymize.toString().toStdString());

    nPayTxFee =
        StoreDefault(settings, QStringLiteral("nTransactionFee"), qint64(100000)).toLongLong();
    if (HasOption("-paytxfee"))
        noteOverriddenOption("-paytxfee");
    nReserveBalance = settings.value(QStringLiteral("nReserveBalance"), qint64(0)).toLongLong();

    const bool fUseUPnP = StoreDefault(settings, QStringLiteral("fUseUPnP"), false).toBool();
    if (!SetBoolOptionDefault("-upnp", fUseUPnP))
        noteOverriddenOption("-upnp");

    const bool fUseProxy = StoreDefault(settings, QStringLiteral("fUseProxy"), false).toBool();
    const QString proxy =
        StoreDefault(settings, KEY_PROXY_ADDRESS, QStringLiteral("127.0.0.1:9050")).toString();
    if (fUseProxy && !SetOptionDefault("-proxy", proxy.toStdString()))
        noteOverriddenOption("-proxy");
    const QString socks = StoreDefault(settings, QStringLiteral("nSocksVersion"), 5).toString();
    if (fUseProxy && !SetOptionDefault("-socks", socks.toStdString()))
        noteOverriddenOption("-socks");

    // Also for an empty language: the option map then holds an empty "-lang".
    const QString language =
        StoreDefault(settings, QStringLiteral("language"), QString()).toString();
    if (!SetOptionDefault("-lang", language.toStdString()))
        noteOverriddenOption("-lang");
    strLanguage = language;
}

void OptionsModel::noteOverriddenOption(const std::string& strOption)
{
    strOverriddenOptions +=
        QString::fromStdString(strOption + "=" + GetOptionString(strOption, "")) + QLatin1Char(' ');
}

int OptionsModel::rowCount(const QModelIndex& /*parent*/) const
{
    return OptionIDRowCount;
}

QVariant OptionsModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::EditRole)
        return QVariant();
    QSettings settings;
    switch (index.row()) {
        case StartAtStartup:
            return GUIUtil::isStartOnLoginEnabled();
        case MinimizeToTray:
            return fMinimizeToTray;
        case MapPortUPnP:
            return false;  // no port mapping in this program
        case MinimizeOnClose:
            return fMinimizeOnClose;
        case ProxyUse:
            return settings.value(QStringLiteral("fUseProxy"), false).toBool();
        case ProxyIP:
            return StoredProxyParts(settings).first;
        case ProxyPort:
            return StoredProxyParts(settings).second;
        case ProxySocksVersion:
            return settings.value(QStringLiteral("nSocksVersion"), 5).toInt();
        case Fee: {
            // After "-paytxfee" changed the node's fee, the store follows it.
            const qint64 nStored =
                settings.value(QStringLiteral("nTransactionFee"), 0).toLongLong();
            if (nStored != nPayTxFee)
                settings.setValue(QStringLiteral("nTransactionFee"), qint64(nPayTxFee));
            return settings.value(QStringLiteral("nTransactionFee")).toLongLong();
        }
        case ReserveBalance:
            return qint64(nReserveBalance);
        case DisplayUnit:
            return nDisplayUnit;
        case Language:
            return settings.value(QStringLiteral("language"));
        case CoinControlFeatures:
            return fCoinControlFeatures;
        case UseBlackTheme:
            return bool(fUseBlackTheme);
        case VeilmixRounds:
            return int(nVeilmixRounds);
        case AnonymizePelmoraAmount:
            return int(nAnonymizePelmoraAmount);
        default:
            return QVariant();
    }
}

bool OptionsModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    bool fSuccessful = true;
    if (role == Qt::EditRole)
        fSuccessful = setRowData(index.row(), value);
    Q_EMIT dataChanged(index, index);
    return fSuccessful;
}

bool OptionsModel::setRowData(int row, const QVariant& value)
{
    QSettings settings;
    switch (row) {
        case StartAtStartup:
            return GUIUtil::setStartOnLogin(value.toBool());
        case MinimizeToTray:
            fMinimizeToTray = value.toBool();
            settings.setValue(QStringLiteral("fMinimizeToTray"), fMinimizeToTray);
            break;
        case MapPortUPnP:
            settings.setValue(QStringLiteral("fUseUPnP"), value.toBool());
            SetUPnPPortMapping(value.toBool());
            break;
        case MinimizeOnClose:
            fMinimizeOnClose = value.toBool();
            settings.setValue(QStringLiteral("fMinimizeOnClose"), fMinimizeOnClose);
            break;
        case ProxyUse:
            if (!settings.contains(QStringLiteral("fUseProxy")) ||
                settings.value(QStringLiteral("fUseProxy")).toBool() != value.toBool()) {
                settings.setValue(QStringLiteral("fUseProxy"), value.toBool());
                setRestartNeeded(true);
            }
            break;
        case ProxyIP:
        case ProxyPort: {
            const bool fHost = row == ProxyIP;
            auto [host, port] = StoredProxyParts(settings);
            const QString incoming = value.toString();
            if (!settings.contains(KEY_PROXY_ADDRESS) || (fHost ? host : port) != incoming) {
                (fHost ? host : port) = incoming;
                settings.setValue(KEY_PROXY_ADDRESS, host + QLatin1Char(':') + port);
                setRestartNeeded(true);
            }
            break;
        }
        case ProxySocksVersion:
            if (!settings.contains(QStringLiteral("nSocksVersion")) ||
                settings.value(QStringLiteral("nSocksVersion")).toInt() != value.toInt()) {
                settings.setValue(QStringLiteral("nSocksVersion"), value.toInt());
                setRestartNeeded(true);
            }
            break;
        case Fee:
            nPayTxFee = value.toLongLong();
            settings.setValue(QStringLiteral("nTransactionFee"), qint64(nPayTxFee));
            Q_EMIT transactionFeeChanged(nPayTxFee);
            break;
        case ReserveBalance:
            nReserveBalance = value.toLongLong();
            settings.setValue(QStringLiteral("nReserveBalance"), qint64(nReserveBalance));
            Q_EMIT reserveBalanceChanged(nReserveBalance);
            break;
        case DisplayUnit:
            nDisplayUnit = value.toInt();
            settings.setValue(QStringLiteral("nDisplayUnit"), nDisplayUnit);
            Q_EMIT displayUnitChanged(nDisplayUnit);
            break;
        case Language:
            if (settings.value(QStringLiteral("language")) != value) {
                settings.setValue(QStringLiteral("language"), value);
                setRestartNeeded(true);
            }
            break;
        case CoinControlFeatures:
            fCoinControlFeatures = value.toBool();
            settings.setValue(QStringLiteral("fCoinControlFeatures"), fCoinControlFeatures);
            Q_EMIT coinControlFeaturesChanged(fCoinControlFeatures);
            break;
        case UseBlackTheme:
            fUseBlackTheme = value.toBool();
            settings.setValue(QStringLiteral("fUseBlackTheme"), value.toBool());
            break;
        case VeilmixRounds:
            nVeilmixRounds = value.toInt();
            settings.setValue(QStringLiteral("nVeilmixRounds"), value.toInt());
            Q_EMIT veilmixRoundsChanged(value.toInt());
            break;
        case AnonymizePelmoraAmount:
            nAnonymizePelmoraAmount = value.toInt();
            settings.setValue(QStringLiteral("nAnonymizePLMAmount"), value.toInt());
            Q_EMIT AnonymizePelmoraAmountChanged(value.toInt());
            break;
        default:
            break;
    }
    return true;
}

qint64 OptionsModel::reserveBalance() const
{
    return nReserveBalance;
}

bool OptionsModel::nodeProxy(QNetworkProxy& proxy) const
{
    CProxySetting setting;
    if (!LookupProxy(NETKIND_IPV4, setting)) {
        proxy.setType(QNetworkProxy::NoProxy);
        return true;
    }
    if (setting.nSocksVersion != 5)
        return false;
    proxy.setType(QNetworkProxy::Socks5Proxy);
    proxy.setHostName(QString::fromStdString(setting.proxy.IpText()));
    proxy.setPort(setting.proxy.GetPort());
    return true;
}

void OptionsModel::clearSettings()
{
    QSettings().clear();
    if (GUIUtil::isStartOnLoginEnabled())
        (void)GUIUtil::setStartOnLogin(false);
}

void OptionsModel::setRestartNeeded(bool fRequired)
{
    QSettings().setValue(QStringLiteral("fRestartRequired"), fRequired);
}

bool OptionsModel::isRestartNeeded() const
{
    return QSettings().value(QStringLiteral("fRestartRequired"), false).toBool();
}
