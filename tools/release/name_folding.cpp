#include "release/name_folding.hpp"

#include <algorithm>
#include <iterator>

#include "platform/utf8.hpp"
#include "release/name_folding_tables.hpp"

namespace release {
namespace {

namespace tables = name_folding_tables;

// Hangul syllables decompose by arithmetic rather than by table.
constexpr char32_t HANGUL_FIRST = 0xAC00;
constexpr char32_t LEADING_FIRST = 0x1100;
constexpr char32_t VOWEL_FIRST = 0x1161;
constexpr char32_t TRAILING_BEFORE_FIRST = 0x11A7;
constexpr char32_t VOWELS = 21;
constexpr char32_t TRAILINGS = 28;
constexpr char32_t HANGUL_SYLLABLES = 19 * VOWELS * TRAILINGS;

const tables::Decomposition* decomposition_of(char32_t code_point) {
    const auto& table = tables::CANONICAL_DECOMPOSITIONS;
    const auto* found =
        std::lower_bound(std::begin(table), std::end(table), code_point,
                         [](const tables::Decomposition& row, char32_t wanted) { return row.code_point < wanted; });
    return found != std::end(table) && found->code_point == code_point ? found : nullptr;
}

void append_decomposition(std::u32string& out, char32_t code_point) {
    if (code_point >= HANGUL_FIRST && code_point < HANGUL_FIRST + HANGUL_SYLLABLES) {
        const char32_t index = code_point - HANGUL_FIRST;
        out += LEADING_FIRST + index / (VOWELS * TRAILINGS);
        out += VOWEL_FIRST + index % (VOWELS * TRAILINGS) / TRAILINGS;
        if (index % TRAILINGS != 0) out += TRAILING_BEFORE_FIRST + index % TRAILINGS;
        return;
    }
    if (const auto* row = decomposition_of(code_point)) {
        out.append(row->parts, row->length);
        return;
    }
    out += code_point;
}

char32_t simple_fold(char32_t code_point) {
    const auto& table = tables::SIMPLE_CASE_FOLDS;
    const auto* found = std::lower_bound(std::begin(table), std::end(table), code_point,
                                         [](const tables::CaseFold& row, char32_t wanted) { return row.from < wanted; });
    return found != std::end(table) && found->from == code_point ? found->to : code_point;
}

int combining_class(char32_t code_point) {
    const auto& table = tables::COMBINING_CLASSES;
    const auto* found =
        std::lower_bound(std::begin(table), std::end(table), code_point,
                         [](const tables::CombiningClassRange& range, char32_t wanted) { return range.last < wanted; });
    if (found == std::end(table) || code_point < found->first) return 0;
    return found->combining_class;
}

// Marks that follow a base character in any order are sorted by their
// combining class (stable, so marks of one class keep their order).
void order_combining_marks(std::u32string& text) {
    auto run = text.begin();
    while (run != text.end()) {
        run = std::find_if(run, text.end(), [](char32_t c) { return combining_class(c) != 0; });
        auto end = std::find_if(run, text.end(), [](char32_t c) { return combining_class(c) == 0; });
        std::stable_sort(run, end, [](char32_t a, char32_t b) { return combining_class(a) < combining_class(b); });
        run = end;
    }
}

std::u32string decomposed(const std::u32string& text, bool fold_case) {
    std::u32string out;
    out.reserve(text.size());
    for (const char32_t code_point : text) append_decomposition(out, fold_case ? simple_fold(code_point) : code_point);
    order_combining_marks(out);
    return out;
}

std::u32string code_points_of(std::string_view name) {
    const auto bytes = platform::bytes_of(name);
    std::u32string out;
    for (std::size_t at = 0; at < bytes.size();) {
        if (auto decoded = platform::decode_code_point(bytes, at)) {
            out += decoded->value;
            at += decoded->length;
        } else {
            // A stray byte becomes a lone surrogate, which no decoded
            // character is, so it never matches a real letter.
            out += char32_t{0xDC00} + bytes[at++];
        }
    }
    return out;
}

}  // namespace

std::u32string folded_name_key(std::string_view name) {
    // NOTE: folding comes between two decompositions because a folded
    // character may decompose (U+1F88 folds to U+1F80) and U+0345, a mark,
    // folds to a base letter, which changes the order of the marks around it.
    return decomposed(decomposed(code_points_of(name), false), true);
}

}  // namespace release
