// The mixing presets: each writes the two settings and the two globals, which a restart (a new
// options model reading the settings store) brings back; the message names the amount in the
// display unit; closing the window writes nothing.
#include "qt/veilmixconfig.h"

#include "qt/optionsmodel.h"
#include "qt/qt_harness.h"
#include "qt/tavrinunits.h"
#include "util/amount.h"
#include "wallet/walletmixing.h"
#include "walletpages_fixture.h"

#include <QPushButton>
#include <QSettings>

namespace {

using pagetest::Child;
using pagetest::Click;

TEST(VeilmixConfigTest, PresetsWriteSettingsAndGlobalsThatARestartKeeps)
{
    const struct
    {
        const char* pszButton;
        int nRounds;
        const char* pszLevel;
    } cases[] = {
        {"buttonBasic", 2, "basic"}, {"buttonHigh", 8, "high"}, {"buttonMax", 16, "maximum"}};
    for (const auto& c : cases) {
        nVeilmixRounds = 5;
        nAnonymizePelmoraAmount = 7;
        OptionsModel options;
        nVeilmixRounds = 5;
        nAnonymizePelmoraAmount = 7;
        VeilmixConfig dialog;
        qttest::PromptRecorder prompts;
        Click(Child<QPushButton>(dialog, c.pszButton));
        EXPECT_EQ(nVeilmixRounds.load(), c.nRounds);
        EXPECT_EQ(nAnonymizePelmoraAmount.load(), 1000);
        QSettings settings;
        EXPECT_EQ(settings.value(QStringLiteral("nVeilmixRounds")).toInt(), c.nRounds);
        EXPECT_EQ(settings.value(QStringLiteral("nAnonymizePLMAmount")).toInt(), 1000);
        ASSERT_EQ(prompts.prompts().size(), 1U);
        EXPECT_EQ(prompts.prompts()[0].title, QStringLiteral("Veilmix Configuration"));
        EXPECT_EQ(prompts.prompts()[0].text,
                  QStringLiteral("Veilmix was successfully set to %1 (%3 and %2 "
                                 "rounds). You can change this at any time by opening Pelmora's "
                                 "configuration screen.")
                      .arg(QString::fromLatin1(c.pszLevel))
                      .arg(c.nRounds)
                      .arg(TavrinUnits::formatWithName(0, 1000 * COIN)))
            << prompts.prompts()[0].text.toStdString();

        // A restart: the options model hands the stored values on.
        nVeilmixRounds = 5;
        nAnonymizePelmoraAmount = 7;
        OptionsModel restarted;
        EXPECT_EQ(nVeilmixRounds.load(), c.nRounds);
        EXPECT_EQ(nAnonymizePelmoraAmount.load(), 1000);
    }
}

TEST(VeilmixConfigTest, ClosingWritesNothing)
{
    nVeilmixRounds = 5;
    VeilmixConfig dialog;
    dialog.show();
    dialog.close();
    EXPECT_EQ(nVeilmixRounds.load(), 5);
    EXPECT_FALSE(QSettings().contains(QStringLiteral("nVeilmixRounds")));
    pagetest::Picture(&dialog, QStringLiteral("veilmix_presets"));
}

}  // namespace
