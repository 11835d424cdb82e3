/*
 * Defines the process-wide signal hub and translates texts through it, falling back to the
 * original.
 */
#include "util/uisignals.h"

CClientUISignals uiSignals;

std::string TranslateString(const char* psz)
{
    if (psz == nullptr) {
        return std::string();
    }
    boost::optional<std::string> translated = uiSignals.TranslateText(psz);
    return translated ? *translated : std::string(psz);
}
