// Wiping of memory that held secrets, through the crypto library so the writes are not elided.
// Safe from any thread.
#pragma once

#include <cstddef>

void CleanseMemory(void* ptr, size_t len);
