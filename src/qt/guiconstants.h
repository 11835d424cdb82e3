// Constants the GUI's widgets share.
#pragma once

// The style sheet of a field whose input is invalid.
inline constexpr const char* STYLE_INVALID = "background:#FF8080";

// The main-network key address shown in placeholders and tool tips (of a key made for the
// purpose, its secret not kept).
inline constexpr const char* EXAMPLE_ADDRESS = "WVceEM3v3yFPhMJCcav5btwST7jP9tW3uQ";
