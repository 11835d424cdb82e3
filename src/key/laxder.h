// A tolerant reader of DER-encoded ECDSA signatures, accepting the loose encodings that old
// signatures in the chain carry. Stateless; safe from any thread.
#pragma once

#include <secp256k1.h>

#include <cstddef>

// Reads the signature's R and S into sig. False only when the tags, lengths or bounds are
// broken; an R or S too long, or not below the group order, still gives true, with the all-zero
// signature in sig, which never verifies. The sequence length and bytes after S are ignored.
[[nodiscard]] bool ParseDerSignatureLax(const secp256k1_context* ctx,
                                        secp256k1_ecdsa_signature* sig, const unsigned char* input,
                                        size_t inputlen);
