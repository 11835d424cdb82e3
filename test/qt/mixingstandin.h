// A mixing stand-in for one test body beside a live wallet model.
#pragma once

#include "qt/walletmodel.h"
#include "util/installedservice.h"
#include "validation/mixingservices.h"

// The model's balance thread reads through the installed mixing services (the instant lock
// counts), so it is ended before the stand-in goes; declare this after the stand-in. What was
// installed before is put back.
class CScopedMixingStandIn
{
public:
    CScopedMixingStandIn(WalletModel& model, CMixingServices& standIn)
        : m_model(model), m_install(g_mixingServices, standIn)
    {
    }
    ~CScopedMixingStandIn() { m_model.stopBalanceReadings(); }
    CScopedMixingStandIn(const CScopedMixingStandIn&) = delete;
    CScopedMixingStandIn& operator=(const CScopedMixingStandIn&) = delete;

private:
    WalletModel& m_model;
    CScopedInstall<CMixingServices> m_install;
};
