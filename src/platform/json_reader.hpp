#pragma once

// A JSON reader that names the line and column of every fault.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace platform {

// Line and column of a byte offset, both counted from 1; a column counts
// characters (code points), not bytes.
struct TextPosition {
    std::size_t line = 1;
    std::size_t column = 1;
};

enum class JsonKind { object, array, string, number, boolean, null };

// A single-pass pull reader over one JSON document, for reading records
// straight into structs without building a tree in between.
//
// Every error text ends with " at line L column C". The position is:
//   - for a syntax error, the offending character (or the end of the text);
//   - for a value of the wrong type, the first character of that value;
//   - for error_at_token(), the key just returned by next_key() (its opening
//     quote), or the closing brace/bracket once next_key()/next_element()
//     has returned false.
//
// Strings must be valid UTF-8 and may use every JSON escape, surrogate pairs
// included. Skipped values are checked as strictly as read ones.
//
// Usage for an object:
//   if (auto s = reader.enter_object("struct Thing"); !s) return ...;
//   std::string_view key;
//   while (true) {
//       auto more = reader.next_key(key);   // handles `,` and `:`
//       if (!more) return ...;  if (!*more) break;
//       ... read or skip exactly one value ...
//   }
class JsonReader {
public:
    // Unknown values nested deeper than this are refused rather than walked,
    // so hostile input cannot make skipping expensive.
    static constexpr std::size_t MAX_SKIP_DEPTH = 128;

    explicit JsonReader(std::string_view text) noexcept : text_(text) {}

    // Opens the object that must come next; any other value is a type error
    // naming `expected` (e.g. "struct Manifest").
    [[nodiscard]] Status enter_object(std::string_view expected);
    // Reads the next member's key and its `:`; false once the object's `}` is consumed.
    // NOTE: `key` may point into the reader's scratch buffer (keys with escapes);
    // it stays valid only until the next read.
    [[nodiscard]] Result<bool> next_key(std::string_view& key);

    // Opens the array that must come next, like enter_object().
    [[nodiscard]] Status enter_array(std::string_view expected);
    // True when another element follows; false once the array's `]` is consumed.
    [[nodiscard]] Result<bool> next_element();

    // A string value, decoded; any other value is a type error naming `expected`.
    [[nodiscard]] Result<std::string> read_string(std::string_view expected);
    // A JSON integer from 0 to 18446744073709551615 written without sign,
    // fraction or exponent; 1.5e9, 1400000000.0 and -1 are type errors.
    [[nodiscard]] Result<std::uint64_t> read_u64(std::string_view expected);
    // Passes over the next value, whatever it is.
    [[nodiscard]] Status skip_value();

    // After the document only white space may follow.
    [[nodiscard]] Status finish();

    // A caller's own error (missing or duplicate field) at the last token read.
    [[nodiscard]] std::unexpected<Error> error_at_token(std::string_view message) const;

    [[nodiscard]] TextPosition position_of(std::size_t offset) const noexcept;

private:
    [[nodiscard]] std::unexpected<Error> error_at(std::size_t offset, std::string_view message) const;
    void skip_white_space() noexcept;
    [[nodiscard]] Result<JsonKind> peek_value();
    [[nodiscard]] Result<bool> next_member(char close);
    [[nodiscard]] Status read_key_and_colon(std::string_view* key);
    [[nodiscard]] Result<std::string_view> scan_string(bool decode);
    [[nodiscard]] Status scan_escape(std::string* out);
    [[nodiscard]] Result<std::uint32_t> scan_hex4();
    struct NumberShape {
        bool negative = false;
        bool integral = true;
    };
    [[nodiscard]] Result<NumberShape> scan_number();
    [[nodiscard]] Status scan_literal(JsonKind kind);
    [[nodiscard]] Status skip_scalar(JsonKind kind);
    [[nodiscard]] std::unexpected<Error> type_error(JsonKind found, std::string_view expected);

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t token_ = 0;           // where the last key or closing bracket began
    bool first_in_container_ = false;  // just past `{` or `[`: no comma expected yet
    std::string scratch_;              // decoded keys that carry escapes
};

}  // namespace platform
