// The overview page's mixing box: its refresh, progress and three buttons. The box stays hidden;
// these members keep its widgets current once the mixing pool offers its status to the GUI.
#include "qt/overviewpage.h"

void OverviewPage::veilmixStatus() {}

void OverviewPage::updateVeilmixProgress() {}

void OverviewPage::toggleVeilmix() {}

void OverviewPage::veilmixAuto() {}

void OverviewPage::veilmixReset() {}
