/*
 * Tests OptionsModel on its own, reading and writing rows through data() and setData() and
 * checking the effects in QSettings, the node's options, the wallet globals and the change
 * signals. Building a model is itself a step under test: it fills the store with defaults and
 * offers stored values for options that were not given. Tests that prepare the store or the
 * command line therefore do so before the constructor runs. The model writes process-wide values,
 * so the fixture restores them after each test.
 */
#include "qt/optionsmodel.h"

#include "net/netbase.h"
#include "qt/qt_harness.h"
#include "support/command.h"
#include "util/options.h"
#include "wallet/walletmixing.h"
#include "wallet/walletsettings.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QSettings>
#include <QSignalSpy>

#include <cstdlib>
#include <string>
#include <vector>

namespace {
// Replaces the parsed options with the given ones; an empty list leaves just the program name,
// which drops the options of an earlier call. The pointers in argv aim into args, so the name is
// inserted before they are collected: inserting later could move the strings.
void ParseArgs(std::vector<std::string> args)
{
    args.insert(args.begin(), "pelmora-qt");
    std::vector<const char*> argv;
    for (const std::string& arg : args)
        argv.push_back(arg.c_str());
    ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

QModelIndex Row(const OptionsModel& model, int row)
{
    return model.index(row, 0);
}

// The process-wide values the model writes, put back after each test.
class OptionsModelTest : public ::testing::Test
{
protected:
    // NodeProxy leaves an IPv4 proxy configured, so an empty service with version 0 is put in its
    // place.
    void TearDown() override
    {
        nPayTxFee = 100000;
        nReserveBalance = 0;
        nVeilmixRounds = 2;
        nAnonymizePelmoraAmount = 1000;
        fUseBlackTheme = false;
        (void)ConfigureProxy(NETKIND_IPV4, CService(), 0);
    }
};
}  // namespace

TEST_F(OptionsModelTest, EmptyStoreGetsTheDefaults)
{
    OptionsModel model;
    QSettings settings;
    const std::pair<const char*, QVariant> stored[] = {
        {"fRestartRequired", false},
        {"fMinimizeToTray", false},
        {"fMinimizeOnClose", false},
        {"nDisplayUnit", 0},
        {"fCoinControlFeatures", false},
        {"nVeilmixRounds", 2},
        {"nAnonymizePLMAmount", 1000},
        {"nTransactionFee", qint64(100000)},
        {"fUseUPnP", false},
        {"fUseProxy", false},
        {"addrProxy", QStringLiteral("127.0.0.1:9050")},
        {"nSocksVersion", 5},
        {"language", QString()},
    };
    for (const auto& [pszKey, value] : stored) {
        const QString key = QString::fromLatin1(pszKey);
        // A missing key would read as empty text and so match the empty language; the presence
        // check rules that out.
        ASSERT_TRUE(settings.contains(key)) << pszKey;
        // Values are compared as text because a store read back from its file returns strings, so
        // false and "false" have to count as equal.
        EXPECT_EQ(settings.value(key).toString(), value.toString()) << pszKey;
    }
    // The constructor does not write these two; setting their rows does. The exact key count below
    // also catches a key missing from the list.
    EXPECT_FALSE(settings.contains(QStringLiteral("fUseBlackTheme")));
    EXPECT_FALSE(settings.contains(QStringLiteral("nReserveBalance")));
    EXPECT_EQ(settings.allKeys().size(), int(std::size(stored)));

    const std::pair<const char*, const char*> options[] = {{"-veilmixrounds", "2"},
                                                           {"-anonymizepelmoraamount", "1000"},
                                                           {"-upnp", "0"},
                                                           {"-lang", ""}};
    for (const auto& [pszName, pszValue] : options) {
        EXPECT_TRUE(HasOption(pszName)) << pszName;
        EXPECT_EQ(GetOptionString(pszName, "absent"), pszValue) << pszName;
    }
    // Proxy use is off, so the stored address and version 5 are not passed on as options.
    EXPECT_FALSE(HasOption("-proxy"));
    EXPECT_FALSE(HasOption("-socks"));
    EXPECT_TRUE(model.overriddenOptions().isEmpty());

    EXPECT_EQ(nPayTxFee, 100000);
    EXPECT_EQ(nReserveBalance, 0);
    EXPECT_EQ(nVeilmixRounds, 2);
    EXPECT_EQ(nAnonymizePelmoraAmount, 1000);
    EXPECT_EQ(model.rowCount(), 16);
    // rowCount() ignores its parent index: a row as parent still gives 16, not 0.
    EXPECT_EQ(model.rowCount(Row(model, 3)), 16);
}

TEST_F(OptionsModelTest, StoreReadsBackWithConfigparser)
{
    OptionsModel model;
    model.setData(Row(model, OptionsModel::ProxyIP), QStringLiteral("127.0.0.2"));
    QSettings settings;
    // QSettings may still hold changes in memory, while the other process sees only the file.
    settings.sync();
    bool ok = false;
    // configparser lowers key names and expands percent signs unless told otherwise, hence
    // optionxform and interpolation=None. It returns strings, so numbers and flags are compared as
    // text. The file name is quoted for the shell and arrives as argv[1].
    const std::string out = testtools::RunCommand(
        "python3 -c 'import configparser, json, sys\n"
        "p = configparser.ConfigParser(interpolation=None)\n"
        "p.optionxform = str\n"
        "p.read(sys.argv[1])\n"
        "print(json.dumps(dict(p[\"General\"])))' '" +
            settings.fileName().toStdString() + "'",
        ok);
    ASSERT_TRUE(ok) << out;
    const QJsonObject general = QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
    const std::pair<const char*, const char*> expected[] = {
        {"fRestartRequired", "true"},    {"fMinimizeToTray", "false"},
        {"nDisplayUnit", "0"},           {"nVeilmixRounds", "2"},
        {"nAnonymizePLMAmount", "1000"}, {"nTransactionFee", "100000"},
        {"fUseProxy", "false"},          {"addrProxy", "127.0.0.2:9050"},
        {"nSocksVersion", "5"},          {"language", ""},
    };
    for (const auto& [pszKey, pszValue] : expected)
        EXPECT_EQ(general.value(QLatin1String(pszKey)).toString().toStdString(), pszValue)
            << pszKey;
    // The ten keys above are a selection; all 13 default keys must be in the group.
    EXPECT_EQ(general.size(), 13);
}

TEST_F(OptionsModelTest, UserOptionsWinAndAreNoted)
{
    {
        QSettings settings;
        settings.setValue(QStringLiteral("fUseProxy"), true);
        settings.setValue(QStringLiteral("addrProxy"), QStringLiteral("127.0.0.3:9150"));
        settings.setValue(QStringLiteral("language"), QStringLiteral("zh_CN"));
    }
    ParseArgs({"-paytxfee=0.5", "-upnp=1", "-proxy=127.0.0.2:9050", "-socks=4", "-lang=en",
               "-veilmixrounds=8"});
    OptionsModel model;
    // Each noted option is followed by a space, the last one too. -veilmixrounds=8 takes effect
    // but is missing from the text.
    EXPECT_EQ(model.overriddenOptions().toStdString(),
              "-paytxfee=0.5 -upnp=1 -proxy=127.0.0.2:9050 -socks=4 -lang=en ");
    // The store keeps the user's own choices; the mixing options are not noted.
    EXPECT_EQ(QSettings().value(QStringLiteral("addrProxy")).toString(),
              QStringLiteral("127.0.0.3:9150"));
    EXPECT_EQ(GetOptionString("-veilmixrounds", ""), "8");
    EXPECT_EQ(model.language(), QStringLiteral("zh_CN"));

    // With proxy use on and no "-proxy" given, the stored address becomes the default.
    ParseArgs({});
    OptionsModel second;
    EXPECT_EQ(GetOptionString("-proxy", ""), "127.0.0.3:9150");
    // Version 4 went away with the first command line. The test stored no version itself, so 5 is
    // the default written by the first model.
    EXPECT_EQ(GetOptionString("-socks", ""), "5");
    EXPECT_EQ(GetOptionString("-lang", ""), "zh_CN");
    EXPECT_TRUE(second.overriddenOptions().isEmpty());
}

TEST_F(OptionsModelTest, ProxyRowsJoinHostAndPort)
{
    OptionsModel model;
    QSignalSpy changed(&model, &OptionsModel::dataChanged);
    EXPECT_EQ(model.data(Row(model, OptionsModel::ProxyIP), Qt::EditRole).toString(),
              QStringLiteral("127.0.0.1"));
    EXPECT_EQ(model.data(Row(model, OptionsModel::ProxyPort), Qt::EditRole).toString(),
              QStringLiteral("9050"));

    // The current host: nothing stored, no restart, still a change notice.
    EXPECT_TRUE(model.setData(Row(model, OptionsModel::ProxyIP), QStringLiteral("127.0.0.1")));
    EXPECT_FALSE(model.isRestartNeeded());
    EXPECT_EQ(changed.count(), 1);

    EXPECT_TRUE(model.setData(Row(model, OptionsModel::ProxyPort), QStringLiteral("9051")));
    EXPECT_EQ(QSettings().value(QStringLiteral("addrProxy")).toString(),
              QStringLiteral("127.0.0.1:9051"));
    EXPECT_TRUE(model.isRestartNeeded());

    // A stored address missing a part reads that part as empty and is completed on write.
    QSettings().setValue(QStringLiteral("addrProxy"), QStringLiteral("127.0.0.5:"));
    // The setting was changed without the model, so data() must read the store on each call and
    // not a saved copy.
    EXPECT_EQ(model.data(Row(model, OptionsModel::ProxyIP), Qt::EditRole).toString(),
              QStringLiteral("127.0.0.5"));
    EXPECT_TRUE(model.data(Row(model, OptionsModel::ProxyPort), Qt::EditRole).toString().isEmpty());
    QSettings().setValue(QStringLiteral("addrProxy"), QStringLiteral(":9052"));
    EXPECT_TRUE(model.data(Row(model, OptionsModel::ProxyIP), Qt::EditRole).toString().isEmpty());
    model.setData(Row(model, OptionsModel::ProxyIP), QStringLiteral("127.0.0.6"));
    EXPECT_EQ(QSettings().value(QStringLiteral("addrProxy")).toString(),
              QStringLiteral("127.0.0.6:9052"));
}

TEST_F(OptionsModelTest, RestartRowsAndOtherRoles)
{
    OptionsModel model;
    QSignalSpy changed(&model, &OptionsModel::dataChanged);
    model.setData(Row(model, OptionsModel::Language), QString());  // unchanged
    EXPECT_FALSE(model.isRestartNeeded());
    // Not the edit role: nothing read, nothing written, true, and the notice.
    EXPECT_FALSE(model.data(Row(model, OptionsModel::MinimizeToTray), Qt::DisplayRole).isValid());
    EXPECT_TRUE(model.setData(Row(model, OptionsModel::ProxyUse), true, Qt::DisplayRole));
    EXPECT_FALSE(QSettings().value(QStringLiteral("fUseProxy")).toBool());
    // One notice for the unchanged language and one for the ignored role.
    EXPECT_EQ(changed.count(), 2);
    EXPECT_FALSE(model.data(Row(model, 16), Qt::EditRole).isValid());

    // This array and the next are read by the same index, so their order must match.
    const int restartRows[] = {OptionsModel::ProxyUse, OptionsModel::ProxySocksVersion,
                               OptionsModel::Language};
    const QVariant values[] = {true, 4, QStringLiteral("en")};
    for (size_t i = 0; i < std::size(restartRows); ++i) {
        // Clearing the flag each time makes every row prove that it raises the flag by itself.
        model.setRestartNeeded(false);
        model.setData(Row(model, restartRows[i]), values[i]);
        EXPECT_TRUE(model.isRestartNeeded()) << restartRows[i];
        EXPECT_EQ(model.data(Row(model, restartRows[i]), Qt::EditRole), values[i]);
    }
    EXPECT_EQ(model.language(), QString());  // the start's language stays
}

TEST_F(OptionsModelTest, SharedValuesAndSignals)
{
    OptionsModel model;
    QSignalSpy fee(&model, &OptionsModel::transactionFeeChanged);
    QSignalSpy reserve(&model, &OptionsModel::reserveBalanceChanged);
    QSignalSpy unit(&model, &OptionsModel::displayUnitChanged);
    QSignalSpy coinControl(&model, &OptionsModel::coinControlFeaturesChanged);
    QSignalSpy rounds(&model, &OptionsModel::veilmixRoundsChanged);
    QSignalSpy anonymize(&model, &OptionsModel::AnonymizePelmoraAmountChanged);
    for (int nTimes = 0; nTimes < 2; ++nTimes) {  // the same values again signal again
        // 2500000000 does not fit a signed 32-bit integer, whose limit is 2147483647, so a
        // narrowing step on the way would show up. The reserve is larger still.
        model.setData(Row(model, OptionsModel::Fee), qint64(2500000000));
        model.setData(Row(model, OptionsModel::ReserveBalance), qint64(8400000000000000));
        model.setData(Row(model, OptionsModel::DisplayUnit), 2);
        model.setData(Row(model, OptionsModel::CoinControlFeatures), true);
        model.setData(Row(model, OptionsModel::VeilmixRounds), 5);
        model.setData(Row(model, OptionsModel::AnonymizePelmoraAmount), 77);
        model.setData(Row(model, OptionsModel::UseBlackTheme), true);
    }
    // Two rounds give 2 signals each, since an equal value is not filtered out. UseBlackTheme has
    // no spy and is checked through its global and its key.
    for (QSignalSpy* spy : {&fee, &reserve, &unit, &coinControl, &rounds, &anonymize})
        EXPECT_EQ(spy->count(), 2);
    EXPECT_EQ(fee.at(0).at(0).toLongLong(), 2500000000);
    EXPECT_EQ(nPayTxFee, 2500000000);
    EXPECT_EQ(nReserveBalance, 8400000000000000);
    EXPECT_EQ(model.reserveBalance(), 8400000000000000);
    EXPECT_EQ(nVeilmixRounds, 5);
    EXPECT_EQ(nAnonymizePelmoraAmount, 77);
    EXPECT_TRUE(fUseBlackTheme);
    EXPECT_EQ(model.displayUnit(), 2);
    QSettings settings;
    EXPECT_EQ(settings.value(QStringLiteral("nAnonymizePLMAmount")).toInt(), 77);
    EXPECT_EQ(settings.value(QStringLiteral("nReserveBalance")).toLongLong(), 8400000000000000);
    EXPECT_TRUE(settings.value(QStringLiteral("fUseBlackTheme")).toBool());

    // The node changed the fee (as "-paytxfee" does): the first read moves the store to it.
    nPayTxFee = 12345;
    // data() has a side effect here: it writes the global to the store, so it must run before the
    // stored fee is checked. The global wins over the 2500000000 stored above.
    EXPECT_EQ(model.data(Row(model, OptionsModel::Fee), Qt::EditRole).toLongLong(), 12345);
    EXPECT_EQ(QSettings().value(QStringLiteral("nTransactionFee")).toLongLong(), 12345);

    // A new model reads the stored values back.
    const char* const argv[] = {"pelmora-qt"};
    // A bare command line drops the option values set by the first model, so 77 has to come from
    // the store.
    ParseCommandLine(1, argv);
    OptionsModel again;
    EXPECT_EQ(again.displayUnit(), 2);
    EXPECT_TRUE(again.coinControlFeatures());
    EXPECT_EQ(GetOptionString("-anonymizepelmoraamount", ""), "77");
}

TEST_F(OptionsModelTest, StartOnLoginRowReportsFailure)
{
    OptionsModel model;
    EXPECT_TRUE(model.setData(Row(model, OptionsModel::StartAtStartup), true));
    EXPECT_TRUE(model.data(Row(model, OptionsModel::StartAtStartup), Qt::EditRole).toBool());
    // clearSettings() empties the store and also turns start on login off.
    model.clearSettings();
    EXPECT_FALSE(model.data(Row(model, OptionsModel::StartAtStartup), Qt::EditRole).toBool());
    EXPECT_TRUE(QSettings().allKeys().isEmpty());

    // A plain file stands where a folder is expected, so nothing can be created below it and
    // writing the login entry fails. setData() passes the failure on as false.
    const QString blocked = qttest::ScratchFolder() + QStringLiteral("/home/blocked");
    QFile file(blocked);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    setenv("XDG_CONFIG_HOME", blocked.toLocal8Bit().constData(), 1);
    EXPECT_FALSE(model.setData(Row(model, OptionsModel::StartAtStartup), true));
}

TEST_F(OptionsModelTest, NodeProxy)
{
    OptionsModel model;
    // Starting with HttpProxy shows that the call really overwrites the type. Having no proxy
    // configured is a successful answer, so it returns true.
    QNetworkProxy proxy(QNetworkProxy::HttpProxy);
    EXPECT_TRUE(model.nodeProxy(proxy));
    EXPECT_EQ(proxy.type(), QNetworkProxy::NoProxy);

    CService addr;
    ASSERT_TRUE(ResolveServiceNumeric("127.0.0.1:9050", addr, 0));
    ASSERT_TRUE(ConfigureProxy(NETKIND_IPV4, addr, 5));
    EXPECT_TRUE(model.nodeProxy(proxy));
    EXPECT_EQ(proxy.type(), QNetworkProxy::Socks5Proxy);
    EXPECT_EQ(proxy.hostName(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(proxy.port(), 9050);

    // Qt has no proxy type for SOCKS version 4, so the call returns false and leaves its argument
    // as it was.
    ASSERT_TRUE(ConfigureProxy(NETKIND_IPV4, addr, 4));
    QNetworkProxy untouched(QNetworkProxy::HttpProxy, QStringLiteral("h"), 1);
    EXPECT_FALSE(model.nodeProxy(untouched));
    EXPECT_EQ(untouched.type(), QNetworkProxy::HttpProxy);
}
