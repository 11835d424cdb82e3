// The text every signed message is hashed behind, and the digest that signmessage, verifymessage
// and the masternode signer all sign: one definition, so the three can never drift apart.
// Stateless; safe from any thread.
#pragma once

#include <string>

#include "util/uint256.h"

// "Pelmora Signed Message:\n".
extern const std::string strSignedMessagePrefix;

// Double SHA-256 of the prefix and then the message, each as a compact size and its bytes.
[[nodiscard]] uint256 SignedMessageHash(const std::string& strMessage);
