/*
 * Works the options dialog with simulated clicks, keys and focus changes, then checks what reaches
 * the model, QSettings and the wallet globals. The fixture opens a dialog on a model before each
 * test body, and widgets are found by object name, so renaming one in the form breaks the lookups
 * here. Edits stay in the widgets until Apply or OK is clicked, so a test that expects a written
 * value clicks one of them first.
 */
#include "qt/optionsdialog.h"

#include "qt/optionsmodel.h"
#include "qt/qt_harness.h"
#include "qt/qvalidatedlineedit.h"
#include "qt/qvaluecombobox.h"
#include "qt/tavrinamountfield.h"
#include "qt/tavrinunits.h"
#include "wallet/walletmixing.h"
#include "wallet/walletsettings.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

namespace {
// Uses EXPECT because an ASSERT macro returns without a value and cannot stand in a function that
// returns a pointer. A wrong name is therefore reported and null still goes to the caller.
template <typename T>
T* Child(QWidget& parent, const char* pszName)
{
    T* child = parent.findChild<T*>(QString::fromLatin1(pszName));
    EXPECT_NE(child, nullptr) << pszName;
    return child;
}

// The dialog on screen with its model, as the main window opens it.
class OptionsDialogTest : public ::testing::Test
{
protected:
    void SetUp() override { Open(); }

    void TearDown() override
    {
        // The dialog goes first because setModel() gave it a plain pointer to the model.
        dialog.reset();
        model.reset();
        // These globals outlive the fixture, and Apply or OK may have changed them. Fee, rounds
        // and amount go back to what OpensOnDisplayWithApplyDisabled expects.
        nPayTxFee = 100000;
        nReserveBalance = 0;
        nVeilmixRounds = 2;
        nAnonymizePelmoraAmount = 1000;
    }

    // Keeps a model that already exists, so a second call puts a fresh dialog on the same model.
    // The ASSERT leaves only this function, but a fatal failure during SetUp() also makes gtest
    // skip the test body.
    void Open()
    {
        dialog.reset();
        if (!model)
            model = std::make_unique<OptionsModel>();
        dialog = std::make_unique<OptionsDialog>();
        dialog->setModel(model.get());
        dialog->show();
        QApplication::setActiveWindow(dialog.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    }

    QPushButton* Button(const char* pszName) { return Child<QPushButton>(*dialog, pszName); }

    // Types the text into the proxy field, then moves the focus on as the user would.
    void EnterProxyIp(const QString& text)
    {
        auto* tabs = Child<QTabWidget>(*dialog, "tabWidget");
        // The proxy widgets sit on tab 1, and a widget on a hidden page cannot take the focus.
        tabs->setCurrentIndex(1);
        auto* socks = Child<QCheckBox>(*dialog, "connectSocks");
        // The proxy fields are disabled while this box is off. Clicking only then keeps a repeated
        // call from turning it off again; x = 5 aims at the box itself, not at the middle of a
        // wide widget.
        if (!socks->isChecked())
            QTest::mouseClick(socks, Qt::LeftButton, Qt::NoModifier,
                              QPoint(5, socks->height() / 2));
        auto* ip = Child<QValidatedLineEdit>(*dialog, "proxyIp");
        ip->setFocus();
        ASSERT_TRUE(ip->hasFocus());
        // Emptying the field first makes the empty string a real case: keyClicks() then types
        // nothing and the field stays blank.
        ip->selectAll();
        QTest::keyClick(ip, Qt::Key_Delete);
        QTest::keyClicks(ip, text);
        // Taking the focus away is what sets off the address check, so callers can look at the
        // buttons right after this.
        Child<QLineEdit>(*dialog, "proxyPort")->setFocus();
    }

    std::unique_ptr<OptionsModel> model;
    std::unique_ptr<OptionsDialog> dialog;
};
}  // namespace

TEST_F(OptionsDialogTest, OpensOnDisplayWithApplyDisabled)
{
    EXPECT_EQ(Child<QTabWidget>(*dialog, "tabWidget")->currentIndex(), 3);
    EXPECT_FALSE(Button("applyButton")->isEnabled());
    EXPECT_TRUE(Button("okButton")->isEnabled());
    EXPECT_FALSE(Child<QWidget>(*dialog, "proxyIp")->isEnabled());
    EXPECT_FALSE(Child<QWidget>(*dialog, "proxyPort")->isEnabled());
    EXPECT_FALSE(Child<QWidget>(*dialog, "mapPortUpnp")->isEnabled());
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Options"));
    EXPECT_EQ(Child<QLineEdit>(*dialog, "proxyIp")->text(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(Child<QLineEdit>(*dialog, "proxyPort")->text(), QStringLiteral("9050"));
    EXPECT_EQ(Child<TavrinAmountField>(*dialog, "transactionFee")->value(), 100000);
    EXPECT_EQ(Child<QSpinBox>(*dialog, "anonymizePelmora")->value(), 1000);
    EXPECT_EQ(Child<QSpinBox>(*dialog, "veilmixRounds")->value(), 2);

    // An edit enables Apply; Apply writes and disables it again.
    QTest::mouseClick(Child<QCheckBox>(*dialog, "coinControlFeatures"), Qt::LeftButton,
                      Qt::NoModifier, QPoint(5, 5));
    EXPECT_TRUE(Button("applyButton")->isEnabled());
    QTest::mouseClick(Button("applyButton"), Qt::LeftButton);
    EXPECT_FALSE(Button("applyButton")->isEnabled());
    EXPECT_TRUE(model->coinControlFeatures());
}

TEST_F(OptionsDialogTest, ProxyAddressIsCheckedOnLeavingTheField)
{
    qttest::PromptRecorder warnings;
    auto* status = Child<QLabel>(*dialog, "statusLabel");
    auto* ip = Child<QValidatedLineEdit>(*dialog, "proxyIp");
    struct Case
    {
        const char* pszText;
        bool fAccepted;
    };
    const Case cases[] = {
        {"localhost", false}, {"127.0.0.1", true},  {"127.0.0.1:9050", true},
        {"", false},          {"300.1.1.1", false}, {"::1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszText);
        EnterProxyIp(QString::fromLatin1(c.pszText));
        EXPECT_EQ(Button("okButton")->isEnabled(), c.fAccepted);
        EXPECT_EQ(Button("applyButton")->isEnabled(), c.fAccepted);
        if (c.fAccepted) {
            EXPECT_TRUE(status->text().isEmpty());
        } else {
            EXPECT_EQ(status->text(), QStringLiteral("The supplied proxy address is invalid."));
            EXPECT_EQ(ip->styleSheet(), QStringLiteral("background:#FF8080"));
            // Another edit does not enable Apply while the address is refused.
            QTest::mouseClick(Child<QCheckBox>(*dialog, "minimizeOnClose"), Qt::LeftButton,
                              Qt::NoModifier, QPoint(5, 5));
            EXPECT_FALSE(Button("applyButton")->isEnabled());
        }
    }
}

TEST_F(OptionsDialogTest, RestartWarningsOncePerOpening)
{
    qttest::PromptRecorder warnings;
    auto* socks = Child<QCheckBox>(*dialog, "connectSocks");
    Child<QTabWidget>(*dialog, "tabWidget")->setCurrentIndex(1);
    // Three clicks go on, off, on. The box ends checked, and the second and third click add no
    // further warning.
    for (int nClicks = 0; nClicks < 3; ++nClicks)
        QTest::mouseClick(socks, Qt::LeftButton, Qt::NoModifier, QPoint(5, socks->height() / 2));
    EXPECT_TRUE(socks->isChecked());
    EXPECT_TRUE(Child<QWidget>(*dialog, "proxyIp")->isEnabled());
    ASSERT_EQ(warnings.prompts().size(), 1u);
    EXPECT_EQ(warnings.prompts()[0].title, QStringLiteral("Warning"));
    EXPECT_EQ(warnings.prompts()[0].text,
              QStringLiteral("This setting will take effect after restarting Pelmora."));

    auto* lang = Child<QValueComboBox>(*dialog, "lang");
    // The language has its own warning, separate from the proxy's: two changes add one prompt,
    // making 2.
    lang->setCurrentIndex(1);
    lang->setCurrentIndex(2);
    EXPECT_EQ(warnings.prompts().size(), 2u);

    Open();  // a new opening warns again
    Child<QTabWidget>(*dialog, "tabWidget")->setCurrentIndex(1);
    // Open() destroyed the old widgets, so the pointer must be looked up again.
    socks = Child<QCheckBox>(*dialog, "connectSocks");
    QTest::mouseClick(socks, Qt::LeftButton, Qt::NoModifier, QPoint(5, socks->height() / 2));
    EXPECT_EQ(warnings.prompts().size(), 3u);
}

TEST_F(OptionsDialogTest, CancelWritesNothing)
{
    qttest::PromptRecorder warnings;
    QSignalSpy fee(model.get(), &OptionsModel::transactionFeeChanged);
    QSignalSpy unit(model.get(), &OptionsModel::displayUnitChanged);
    QSignalSpy changed(model.get(), &OptionsModel::dataChanged);
    QSettings().sync();
    const QStringList keys = QSettings().allKeys();
    Child<QValueComboBox>(*dialog, "unit")->setCurrentIndex(2);
    Child<QValueComboBox>(*dialog, "lang")->setCurrentIndex(1);
    Child<QSpinBox>(*dialog, "veilmixRounds")->setValue(9);
    QTest::mouseClick(Button("cancelButton"), Qt::LeftButton);
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_EQ(fee.count() + unit.count() + changed.count(), 0);
    EXPECT_EQ(model->displayUnit(), 0);
    EXPECT_EQ(nVeilmixRounds, 2);
    // A missing key and a stored empty text both read as empty here; the key list below tells them
    // apart.
    EXPECT_EQ(QSettings().value(QStringLiteral("language")).toString(), QString());
    EXPECT_EQ(QSettings().allKeys(), keys);
}

TEST_F(OptionsDialogTest, FeeFollowsTheUnitAppliedReserveDoesNot)
{
    auto* fee = Child<TavrinAmountField>(*dialog, "transactionFee");
    auto* reserve = Child<TavrinAmountField>(*dialog, "reserveBalance");
    Child<QValueComboBox>(*dialog, "unit")->setCurrentIndex(TavrinUnits::UnitMilli);
    QTest::mouseClick(Button("applyButton"), Qt::LeftButton);
    EXPECT_FALSE(Button("applyButton")->isEnabled());
    EXPECT_EQ(model->displayUnit(), TavrinUnits::UnitMilli);
    EXPECT_EQ(fee->findChild<QValueComboBox*>()->value().toInt(), TavrinUnits::UnitMilli);
    // Only the display changes: 100000 base units are 1.00 in milli, while value() stays the same.
    EXPECT_EQ(fee->findChild<QDoubleSpinBox*>()->text(), QStringLiteral("1.00"));
    EXPECT_EQ(fee->value(), 100000);
    // The reserve field does not follow the display unit and stays in the main unit.
    EXPECT_EQ(reserve->findChild<QValueComboBox*>()->value().toInt(), TavrinUnits::UnitMain);

    // OK writes the rows, an emptied fee as 0.
    fee->clear();
    QTest::mouseClick(Button("okButton"), Qt::LeftButton);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(nPayTxFee, 0);
}

TEST_F(OptionsDialogTest, LanguageList)
{
    auto* lang = Child<QValueComboBox>(*dialog, "lang");
    ASSERT_EQ(lang->count(), 3);
    EXPECT_EQ(lang->itemText(0), QStringLiteral("(default)"));
    EXPECT_EQ(lang->itemData(0).toString(), QString());
    EXPECT_EQ(lang->itemText(1), QStringLiteral("American English (en)"));
    EXPECT_EQ(lang->itemData(1).toString(), QStringLiteral("en"));
    EXPECT_EQ(lang->itemText(2),
              QString::fromUtf8("\xE7\xAE\x80\xE4\xBD\x93\xE4\xB8\xAD\xE6\x96\x87 - "
                                "\xE4\xB8\xAD\xE5\x9B\xBD (zh_CN)"));
    EXPECT_EQ(lang->itemData(2).toString(), QStringLiteral("zh_CN"));
    EXPECT_EQ(lang->currentIndex(), 0);

    // The first item stores the empty text.
    qttest::PromptRecorder warnings;
    lang->setCurrentIndex(2);
    lang->setCurrentIndex(0);
    QTest::mouseClick(Button("okButton"), Qt::LeftButton);
    EXPECT_EQ(QSettings().value(QStringLiteral("language")).toString(), QString());
}

TEST_F(OptionsDialogTest, UnknownStoredLanguageIsKept)
{
    QSettings().setValue(QStringLiteral("language"), QStringLiteral("de_DE"));
    Open();
    auto* lang = Child<QValueComboBox>(*dialog, "lang");
    // de_DE is not among the three items, yet value() must return it so that OK can write the same
    // text back. An unchanged language asks for no restart.
    EXPECT_EQ(lang->value().toString(), QStringLiteral("de_DE"));
    QTest::mouseClick(Button("okButton"), Qt::LeftButton);
    EXPECT_EQ(QSettings().value(QStringLiteral("language")).toString(), QStringLiteral("de_DE"));
    EXPECT_FALSE(model->isRestartNeeded());
}

TEST_F(OptionsDialogTest, SpinBoxesBoundStoredValues)
{
    {
        // SetUp() has already built a model, so the values are stored first and then read through
        // a new model and a new dialog.
        QSettings settings;
        settings.setValue(QStringLiteral("nVeilmixRounds"), 40);
        settings.setValue(QStringLiteral("nAnonymizePLMAmount"), 1);
    }
    model = std::make_unique<OptionsModel>();
    Open();
    // The spin boxes pull stored values into their ranges: 40 falls to 16 and 1 rises to 2. OK
    // then writes the bounded numbers to the globals.
    EXPECT_EQ(Child<QSpinBox>(*dialog, "veilmixRounds")->value(), 16);
    EXPECT_EQ(Child<QSpinBox>(*dialog, "anonymizePelmora")->value(), 2);
    QTest::mouseClick(Button("okButton"), Qt::LeftButton);
    EXPECT_EQ(nVeilmixRounds, 16);
    EXPECT_EQ(nAnonymizePelmoraAmount, 2);
}

TEST_F(OptionsDialogTest, PicturesOfEachTab)
{
    auto* tabs = Child<QTabWidget>(*dialog, "tabWidget");
    // The names follow the tab order, and a new tab needs an entry here because the loop runs to
    // tabs->count().
    const char* const names[] = {"main", "network", "window", "display"};
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        EXPECT_FALSE(qttest::SaveScreenshot(
                         dialog.get(), QStringLiteral("options_%1").arg(QLatin1String(names[i])))
                         .isEmpty());
    }
}
