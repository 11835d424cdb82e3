// Mixing in the wallet: the denominations and their mask bits, the rounds setting, and what the
// wallet reads of the mixing pool. The pool itself sits above the wallet; until it installs its
// own view the default holds: an idle pool without entries or session. The settings are written
// by start-up before the threads that read them exist; the installed view guards its own state
// and is called under cs_wallet (lock order: cs_main, cs_wallet, the pool's lock, cs_vNodes).
#pragma once

#include "primitives/transaction.h"
#include "util/installedservice.h"

#include <atomic>
#include <cstdint>
#include <vector>

// The five denominations, largest first; the one at position k has the mask bit 1 << k.
extern std::vector<int64_t> vecVeilmixDenominations;
// Rounds after which an output counts as mixed ("-veilmixrounds", default 2).
extern std::atomic<int> nVeilmixRounds;
// Whole coins to keep mixed ("-anonymizepelmoraamount"; the GUI's options hand down 1000).
extern std::atomic<int> nAnonymizePelmoraAmount;

// Which of the denominations the outputs hold (by position in vecVeilmixDenominations); false
// when any output is not a denomination.
[[nodiscard]] bool FindDenominations(const std::vector<CTxOut>& vout, std::vector<bool>& vFoundRet);

// Pool states the wallet tells apart.
enum : int
{
    POOL_STATE_IDLE = 1,
    POOL_STATE_ERROR = 7,
    POOL_STATE_SUCCESS = 8,
};

class CVeilmixPoolView
{
public:
    virtual ~CVeilmixPoolView() = default;

    virtual int GetState() const { return POOL_STATE_IDLE; }
    // Entries this node has in the running session.
    virtual size_t EntryCount() const { return 0; }
    // The session's denomination mask; 0 without a session.
    virtual int SessionDenominations() const { return 0; }
    // The mask of the outputs' denominations; 0 when any output is not a denomination.
    virtual int DenominationBits(const std::vector<CTxOut>& vout, bool fSingleRandomDenom) const;
    // Hands this wallet's part of a round to the session's masternode.
    virtual void SendVeilmixDenominate(const std::vector<CTxIn>& vin,
                                       const std::vector<CTxOut>& vout, int64_t nAmount);
};

// The installed view (the default until start-up installs the pool's).
extern CInstalledService<CVeilmixPoolView> g_veilmixPoolView;
