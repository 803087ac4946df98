#include "platform/visible_text.hpp"

#include <span>

#include "platform/utf8.hpp"

namespace platform {
namespace {

struct Range {
    char32_t first;
    char32_t last;
};

// Controls, separators, and the characters Unicode marks as format
// characters or as ignorable by default: none of them is drawn as a glyph of
// its own, and several change how the text around them is drawn.
constexpr Range HIDDEN[] = {
    {0x0000, 0x001F},    // C0 controls, line feed among them
    {0x007F, 0x009F},    // DEL and the C1 controls
    {0x00AD, 0x00AD},    // soft hyphen
    {0x034F, 0x034F},    // combining grapheme joiner
    {0x0600, 0x0605},    // Arabic number signs
    {0x061C, 0x061C},    // Arabic letter mark
    {0x06DD, 0x06DD},    // Arabic end of ayah
    {0x070F, 0x070F},    // Syriac abbreviation mark
    {0x0890, 0x0891},    // Arabic pound and piastre marks above
    {0x08E2, 0x08E2},    // Arabic disputed end of ayah
    {0x115F, 0x1160},    // Hangul fillers
    {0x17B4, 0x17B5},    // Khmer inherent vowels
    {0x180B, 0x180F},    // Mongolian variation selectors and vowel separator
    {0x200B, 0x200F},    // zero-width space, non-joiner, joiner; LRM, RLM
    {0x2028, 0x202E},    // line and paragraph separators; embeddings and overrides
    {0x2060, 0x206F},    // word joiner, invisible operators, isolates, deprecated formats
    {0x3164, 0x3164},    // Hangul filler
    {0xFE00, 0xFE0F},    // variation selectors
    {0xFEFF, 0xFEFF},    // zero-width no-break space (byte order mark)
    {0xFFA0, 0xFFA0},    // halfwidth Hangul filler
    {0xFFF0, 0xFFFB},    // reserved specials, interlinear annotation
    {0x110BD, 0x110BD},  // Kaithi number sign
    {0x110CD, 0x110CD},  // Kaithi number sign above
    {0x13430, 0x1343F},  // Egyptian hieroglyph format controls
    {0x1BCA0, 0x1BCA3},  // shorthand format controls
    {0x1D173, 0x1D17A},  // musical symbol format controls
    {0xE0000, 0xE0FFF},  // tags and variation selectors supplement
};

bool is_hidden(char32_t c) {
    for (const auto& range : HIDDEN) {
        if (c >= range.first && c <= range.last) return true;
    }
    return false;
}

}  // namespace

bool shows_as_written(std::string_view text) {
    const std::span bytes(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const auto character = decode_code_point(bytes, at);
        const char32_t value = character ? character->value : bytes[at];
        if (is_hidden(value)) return false;
        at += character ? character->length : 1;
    }
    return true;
}

}  // namespace platform
