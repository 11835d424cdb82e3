// Stealth payments: the one-time payment, the marker output that carries the ephemeral key and
// the encrypted narration, and the limits of the scan. Plain functions without state; the scan
// and the send path are the wallet's stealth part's (walletstealth.h).
#pragma once

#include "key/stealth.h"
#include "primitives/script.h"

#include <cstddef>
#include <string>
#include <vector>

// A transaction's marker outputs beyond this many are not scanned: each costs elliptic-curve
// multiplications per owned address, and peers choose how many a transaction carries.
static constexpr unsigned int MAX_STEALTH_MARKERS_PER_TX = 16;
// An encrypted narration fills at most three cipher blocks, so its text has at most 47 bytes.
static constexpr size_t MAX_STEALTH_NARRATION_CRYPTED = 48;

// A fresh one-time payment to the address: the pay-to-key-hash script of its one-time key, the
// ephemeral public key and, for a non-empty narration, its cipher text. False with sError (the
// step that failed) when any step fails.
[[nodiscard]] bool FormStealthPayment(const CStealthAddress& sxAddress, const std::string& sNarr,
                                      CScript& scriptPubKey, EcPointBytes& vchEphemeral,
                                      std::vector<unsigned char>& vchNarration,
                                      std::string& sError);

// OP_RETURN and the ephemeral key, then OP_RETURN and the encrypted narration when there is one.
[[nodiscard]] CScript BuildStealthMarkerScript(const EcPointBytes& vchEphemeral,
                                               const std::vector<unsigned char>& vchNarration);
