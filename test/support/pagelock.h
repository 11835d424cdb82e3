// Whether this build's mlock and munlock reach the kernel. AddressSanitizer and ThreadSanitizer
// replace them with calls that succeed and lock nothing, so the kernel's VmLck count stays 0.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PELMORA_SANITIZER_OWNS_MLOCK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PELMORA_SANITIZER_OWNS_MLOCK 1
#endif
#endif

#ifdef PELMORA_SANITIZER_OWNS_MLOCK
constexpr bool kSystemLocksPages = false;
#else
constexpr bool kSystemLocksPages = true;
#endif
