// Tests only: the fields of the masternode code's classes that a test sets to reach a state no
// operation leads to quickly (a status in the middle of the state machine, a running masternode's
// input). Each call takes the class's own lock.
#pragma once

#include <cstdint>
#include <string>

#include "masternode/activemasternode.h"
#include "masternode/masternodepayments.h"

class CMasternodeTestPeer
{
public:
    static void SetStatus(CActiveMasternode& local, int32_t nStatus)
    {
        LOCK(local.cs_localMasternode);
        local.status = nStatus;
    }
    // The input and service of a masternode that is running (or was).
    static void SetRunningAs(CActiveMasternode& local, const CTxIn& vin, const CService& service)
    {
        LOCK(local.cs_localMasternode);
        local.vin = vin;
        local.service = service;
    }

    // The winners' own storing step, as a received or chosen vote takes it.
    [[nodiscard]] static bool AddWinner(CMasternodePayments& winners, CPaymentWinnerVote& vote)
    {
        LOCK2(cs_main, winners.cs_paymentWinners);
        return winners.AddWinner(vote);
    }
};
