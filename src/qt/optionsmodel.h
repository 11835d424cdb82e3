// The GUI's preferences: sixteen option rows backed by the platform settings store and by the
// process-wide values the wallet, staking and mixing code read (atomics, so node threads see
// whole values). At construction it loads the store, writes defaults for missing keys and
// places the stored network and mixing preferences into the option map as defaults, before the
// node's start-up reads it. GUI thread only; each operation opens its own settings object.
#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QVariant>

#include <atomic>
#include <string>

class QNetworkProxy;

// The black-theme flag; only the options model reads or writes it.
extern std::atomic<bool> fUseBlackTheme;

class OptionsModel : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit OptionsModel(QObject* parent = nullptr);

    enum OptionID
    {
        StartAtStartup,          // bool
        MinimizeToTray,          // bool
        MapPortUPnP,             // bool
        MinimizeOnClose,         // bool
        ProxyUse,                // bool
        ProxyIP,                 // QString
        ProxyPort,               // QString
        ProxySocksVersion,       // int
        Fee,                     // qint64
        ReserveBalance,          // qint64
        DisplayUnit,             // int (TavrinUnits)
        Language,                // QString
        CoinControlFeatures,     // bool
        UseBlackTheme,           // bool
        VeilmixRounds,           // int
        AnonymizePelmoraAmount,  // int
        OptionIDRowCount,
    };
    using OptionRow = OptionID;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // Edit role only.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Edit role only; false only when the start-on-login switch fails. Always emits dataChanged.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    int displayUnit() const { return nDisplayUnit; }
    bool minimizeToTray() const { return fMinimizeToTray; }
    bool minimizeOnClose() const { return fMinimizeOnClose; }
    bool coinControlFeatures() const { return fCoinControlFeatures; }
    // The language read at start; later changes of the Language row take effect at a restart.
    QString language() const { return strLanguage; }
    // "name=value " for every start-up default the command line or configuration file overrode.
    QString overriddenOptions() const { return strOverriddenOptions; }
    qint64 reserveBalance() const;

    // The node's IPv4 proxy as a Qt proxy; false for a proxy of a SOCKS version other than 5.
    bool nodeProxy(QNetworkProxy& proxy) const;
    // Removes every key of the store, and the start-on-login entry when there is one.
    void clearSettings();
    void setRestartNeeded(bool fRequired);
    bool isRestartNeeded() const;

Q_SIGNALS:
    void displayUnitChanged(int unit);
    void transactionFeeChanged(qint64 fee);
    void reserveBalanceChanged(qint64 reserve);
    void coinControlFeaturesChanged(bool fEnabled);
    void veilmixRoundsChanged(int rounds);
    void AnonymizePelmoraAmountChanged(int amount);

private:
    void loadSettings();
    void noteOverriddenOption(const std::string& strOption);
    bool setRowData(int row, const QVariant& value);

    bool fMinimizeToTray = false;
    bool fMinimizeOnClose = false;
    QString strLanguage;
    int nDisplayUnit = 0;
    bool fCoinControlFeatures = false;
    QString strOverriddenOptions;
};
