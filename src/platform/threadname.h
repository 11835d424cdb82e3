// The name the system shows for the calling thread (in ps, top and debuggers). Stateless.
#pragma once

#include <cstddef>
#include <string>

// Linux keeps at most this many characters of a thread's name.
constexpr size_t MAX_THREAD_NAME_LENGTH = 15;

// Names the calling thread, cut to MAX_THREAD_NAME_LENGTH characters; false when the system
// refused.
bool SetCurrentThreadName(const std::string& strName);
// The calling thread's name as the system holds it; empty when it cannot be read.
[[nodiscard]] std::string GetCurrentThreadName();
