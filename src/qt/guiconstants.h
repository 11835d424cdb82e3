// Constants the GUI's widgets share.
#pragma once

// The style sheet of a field whose input is invalid.
inline constexpr const char* STYLE_INVALID = "background:#FF8080";
