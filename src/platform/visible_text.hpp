#pragma once

// Whether a text shows as itself wherever it is printed.

#include <string_view>

namespace platform {

// True when every character of `text` shows as itself wherever the text is
// printed: no control character (C0, DEL, C1), no line or paragraph
// separator, and no invisible formatting character — bidirectional
// overrides and isolates, zero-width characters, joiners, variation
// selectors, tags and the like — that could reorder, hide or break what is
// shown around it. Bytes that are not well-formed UTF-8 are taken one by one
// as Latin-1, so a stray byte 0x80 to 0x9F counts as a C1 control.
bool shows_as_written(std::string_view text);

}  // namespace platform
