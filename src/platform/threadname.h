// The name the system shows for the calling thread (in ps, top and debuggers), and its
// scheduling priority. Stateless.
#pragma once

#include <cstddef>
#include <string>

// Linux keeps at most this many characters of a thread's name.
constexpr size_t MAX_THREAD_NAME_LENGTH = 15;

// Names the calling thread, cut to MAX_THREAD_NAME_LENGTH characters; false when the system
// refused.
bool SetCurrentThreadName(const std::string& strName);
// Lowers the calling thread's scheduling priority one step below normal (a nice value of 1);
// false when the system refused.
bool LowerCurrentThreadPriority();
// The calling thread's name as the system holds it; empty when it cannot be read.
[[nodiscard]] std::string GetCurrentThreadName();
