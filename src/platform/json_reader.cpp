/*
 * JsonReader is a pull reader over JSON text that it sees only through a string_view. The caller
 * asks which kind of value comes next (peek_value), enters objects and arrays and walks their
 * members with next_key or next_element, reads strings and unsigned integers, and skips values it
 * does not need. It ends with finish, which rejects trailing text. pos_ is the one cursor every
 * method moves. first_in_container_ is set by enter_object and enter_array and cleared by the next
 * next_member call, so each enter must be followed by that loop. Decoded escaped strings land in
 * scratch_, so a key view from next_key stays valid only until the next string is decoded. Each
 * error names the line and column of its byte offset.
 */
#include "platform/json_reader.hpp"

#include <fmt/format.h>

#include <array>
#include <limits>

#include "platform/text.hpp"
#include "platform/utf8.hpp"

namespace platform {
namespace {

// Long values are cut in error texts so that a huge body cannot make a huge message.
constexpr std::size_t EXCERPT_LIMIT = 40;

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// The character at `at` for an error text: printable ASCII as itself, anything else by its byte value.
std::string describe_char(std::string_view text, std::size_t at) {
    // The cast to unsigned keeps bytes of 0x80 and up out of the printable range, so a UTF-8 lead
    // byte such as 0xC3 is shown as "byte 0xC3".
    auto c = static_cast<unsigned char>(text[at]);
    if (c >= 0x20 && c < 0x7F) return fmt::format("`{}`", static_cast<char>(c));
    return fmt::format("byte 0x{:02X}", c);
}

// Source text of a value, cut at a character boundary when long. The text
// was validated before, so it holds no raw control characters or bad UTF-8.
std::string excerpt(std::string_view source) {
    if (source.size() <= EXCERPT_LIMIT) return std::string(source);
    // Backs up while the byte at the cut is a continuation byte, so a multibyte character is
    // dropped whole instead of split. source[end] is in range here because the source is longer
    // than the limit.
    std::size_t end = EXCERPT_LIMIT;
    while (end > 0 && is_utf8_continuation(static_cast<unsigned char>(source[end]))) --end;
    return fmt::format("{}…", source.substr(0, end));
}

}  // namespace

// Runs only when an error is built, and costs time in proportion to the offset. A newline starts a
// new line at column 1. Continuation bytes do not advance the column, so a two-byte character
// counts as one column. Offsets past the end are clamped to the end.
TextPosition JsonReader::position_of(std::size_t offset) const noexcept {
    TextPosition position;
    if (offset > text_.size()) offset = text_.size();
    for (std::size_t i = 0; i < offset; ++i) {
        auto c = static_cast<unsigned char>(text_[i]);
        if (c == '\n') {
            ++position.line;
            position.column = 1;
        } else if (!is_utf8_continuation(c)) {
            ++position.column;
        }
    }
    return position;
}

std::unexpected<Error> JsonReader::error_at(std::size_t offset, std::string_view message) const {
    auto position = position_of(offset);
    return failure(fmt::format("{} at line {} column {}", message, position.line, position.column));
}

std::unexpected<Error> JsonReader::error_at_token(std::string_view message) const {
    // token_ holds the start of the last key or closing bracket, so an error about a member found
    // earlier can point at that member.
    return error_at(token_, message);
}

void JsonReader::skip_white_space() noexcept {
    while (pos_ < text_.size()) {
        char c = text_[pos_];
        // Only the four JSON whitespace characters are skipped; anything else, such as a form
        // feed, is left for the caller to reject.
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
        ++pos_;
    }
}

// Skips whitespace but leaves pos_ on the value's first byte. The kind comes from that byte alone:
// "tx" counts as a boolean here and fails later in scan_literal, while "+1" and ".5" fail here.
Result<JsonKind> JsonReader::peek_value() {
    skip_white_space();
    if (pos_ >= text_.size()) return error_at(pos_, "unexpected end of input, expected a value");
    char c = text_[pos_];
    switch (c) {
        case '{': return JsonKind::object;
        case '[': return JsonKind::array;
        case '"': return JsonKind::string;
        case 't':
        case 'f': return JsonKind::boolean;
        case 'n': return JsonKind::null;
        default: break;
    }
    if (c == '-' || is_digit(c)) return JsonKind::number;
    return error_at(pos_, fmt::format("expected a value, found {}", describe_char(text_, pos_)));
}

// ---- strings ----

Result<std::uint32_t> JsonReader::scan_hex4() {
    // Exactly four hex digits are read, so the result is at most 0xFFFF.
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        if (pos_ >= text_.size()) return error_at(pos_, "unexpected end of input in a string");
        int digit = hex_digit_value(text_[pos_]);
        if (digit < 0) {
            return error_at(pos_, fmt::format("invalid hex digit {} in a \\u escape", describe_char(text_, pos_)));
        }
        value = value * 16 + static_cast<std::uint32_t>(digit);
        ++pos_;
    }
    return value;
}

// Decodes one escape whose backslash is at pos_; appends to `out` when given.
Status JsonReader::scan_escape(std::string* out) {
    // The backslash's offset is kept so that surrogate errors point at the start of the escape
    // rather than at its digits.
    std::size_t backslash = pos_++;
    if (pos_ >= text_.size()) return error_at(pos_, "unexpected end of input in a string");
    char c = text_[pos_];
    char plain = 0;
    switch (c) {
        case '"': plain = '"'; break;
        case '\\': plain = '\\'; break;
        case '/': plain = '/'; break;
        case 'b': plain = '\b'; break;
        case 'f': plain = '\f'; break;
        case 'n': plain = '\n'; break;
        case 'r': plain = '\r'; break;
        case 't': plain = '\t'; break;
        case 'u': break;
        default: return error_at(pos_, fmt::format("invalid escape {} in a string", describe_char(text_, pos_)));
    }
    ++pos_;
    if (plain != 0) {
        if (out) out->push_back(plain);
        return {};
    }
    auto unit = TRY(scan_hex4());
    std::uint32_t code_point = unit;
    // A trailing surrogate with no leading one before it is refused.
    if (code_point >= 0xDC00 && code_point <= 0xDFFF) {
        return error_at(backslash, "unpaired surrogate in a \\u escape");
    }
    if (code_point >= 0xD800 && code_point <= 0xDBFF) {
        // A leading surrogate counts only together with the trailing one right after it.
        if (text_.substr(pos_, 2) != "\\u") return error_at(backslash, "unpaired surrogate in a \\u escape");
        std::size_t second = pos_;
        pos_ += 2;
        auto low = TRY(scan_hex4());
        if (low < 0xDC00 || low > 0xDFFF) return error_at(second, "unpaired surrogate in a \\u escape");
        code_point = 0x10000 + ((code_point - 0xD800) << 10) + (low - 0xDC00);
    }
    if (out) append_utf8(*out, code_point);
    return {};
}

// Scans the string whose opening quote is at pos_. Without escapes the result
// points into the text itself; with `decode` and escapes it points into
// scratch_. Without `decode` the string is only checked.
Result<std::string_view> JsonReader::scan_string(bool decode) {
    // start is just past the opening quote.
    std::size_t start = ++pos_;
    std::string* out = nullptr;
    std::size_t run = start;  // undecoded bytes not yet copied to `out`
    while (true) {
        if (pos_ >= text_.size()) return error_at(pos_, "unexpected end of input in a string");
        auto c = static_cast<unsigned char>(text_[pos_]);
        if (c == '"') break;
        if (c == '\\') {
            // scratch_ is filled only from the first backslash onward, so a string without escapes
            // is never copied.
            if (decode && !out) {
                scratch_.clear();
                out = &scratch_;
            }
            // Copies the plain bytes between the previous escape and this one before the escape
            // appends its decoded form.
            if (out) out->append(text_.substr(run, pos_ - run));
            TRY(scan_escape(out));
            run = pos_;
        } else if (c < 0x20) {
            return error_at(pos_, "control character in a string (it must be escaped)");
        } else if (c < 0x80) {
            ++pos_;
        } else {
            // A byte of 0x80 or more must begin a complete, valid UTF-8 sequence; a length of 0
            // means it does not.
            std::size_t length = utf8_sequence_length(bytes_of(text_), pos_);
            if (length == 0) return error_at(pos_, "invalid UTF-8 in a string");
            pos_ += length;
        }
    }
    std::string_view result = text_.substr(start, pos_ - start);
    if (out) {
        // The plain bytes after the last escape are copied before the view is taken from scratch_.
        out->append(text_.substr(run, pos_ - run));
        result = *out;
    }
    ++pos_;  // closing quote
    return result;
}

// ---- numbers and literals ----

// Checks the number at pos_ against the JSON grammar and moves past it.
Result<JsonReader::NumberShape> JsonReader::scan_number() {
    NumberShape shape;
    auto at_digit = [&] { return pos_ < text_.size() && is_digit(text_[pos_]); };
    auto invalid_here = [&] {
        if (pos_ >= text_.size()) return error_at(pos_, "unexpected end of input in a number");
        return error_at(pos_, fmt::format("invalid number: unexpected {}", describe_char(text_, pos_)));
    };
    // The caller has peeked a number, so pos_ is inside the text.
    if (text_[pos_] == '-') {
        shape.negative = true;
        ++pos_;
    }
    if (!at_digit()) return invalid_here();
    // A lone zero is accepted, with or without a minus ("0", "-0"), but "01" fails at its second
    // digit.
    if (text_[pos_] == '0') {
        ++pos_;
        if (at_digit()) return error_at(pos_, "invalid number: leading zeros are not allowed");
    } else {
        while (at_digit()) ++pos_;
    }
    if (pos_ < text_.size() && text_[pos_] == '.') {
        shape.integral = false;
        ++pos_;
        // "1." and "1.e5" fail here: a fraction needs at least one digit.
        if (!at_digit()) return invalid_here();
        while (at_digit()) ++pos_;
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
        shape.integral = false;
        ++pos_;
        if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
        // "1e" and "1e+" fail here. What follows the number is not checked: "12abc" ends at the
        // 'a', which the next step then rejects.
        if (!at_digit()) return invalid_here();
        while (at_digit()) ++pos_;
    }
    return shape;
}

Status JsonReader::scan_literal(JsonKind kind) {
    // peek_value reported a boolean only for a leading 't' or 'f', so that byte picks the word.
    std::string_view word = kind == JsonKind::null ? "null" : text_[pos_] == 't' ? "true" : "false";
    if (text_.substr(pos_, word.size()) != word) {
        return error_at(pos_, fmt::format("invalid literal, expected `{}`", word));
    }
    pos_ += word.size();
    return {};
}

Status JsonReader::skip_scalar(JsonKind kind) {
    switch (kind) {
        case JsonKind::string: {
            TRY(scan_string(false));
            return {};
        }
        case JsonKind::number: {
            TRY(scan_number());
            return {};
        }
        case JsonKind::boolean:
        case JsonKind::null: return scan_literal(kind);
        case JsonKind::object:
        case JsonKind::array: break;
    }
    return error_at(pos_, "internal error: a container is not a scalar");
}

// The value at pos_ is not what the caller expected. Scalars are checked
// first, so a broken value reports its syntax error rather than its type.
std::unexpected<Error> JsonReader::type_error(JsonKind found, std::string_view expected) {
    // type_error also moves pos_ past a scalar; if the scalar is malformed, the TRY below returns
    // its syntax error in place of the type error.
    std::size_t start = pos_;
    std::string description;
    if (found == JsonKind::object) {
        description = "object";
    } else if (found == JsonKind::array) {
        description = "array";
    } else {
        TRY(skip_scalar(found));
        std::string_view source = text_.substr(start, pos_ - start);
        switch (found) {
            case JsonKind::string: description = fmt::format("string {}", excerpt(source)); break;
            case JsonKind::number: description = fmt::format("number {}", excerpt(source)); break;
            // A boolean is at most five bytes, so it needs no excerpt.
            case JsonKind::boolean: description = fmt::format("boolean {}", source); break;
            default: description = "null"; break;
        }
    }
    return error_at(start, fmt::format("invalid type: {}, expected {}", description, expected));
}

// ---- records ----

Status JsonReader::enter_object(std::string_view expected) {
    auto kind = TRY(peek_value());
    if (kind != JsonKind::object) return type_error(kind, expected);
    // Consumes the opening brace; the first next_key call then accepts either a key or `}`.
    ++pos_;
    first_in_container_ = true;
    return {};
}

Status JsonReader::enter_array(std::string_view expected) {
    auto kind = TRY(peek_value());
    if (kind != JsonKind::array) return type_error(kind, expected);
    ++pos_;
    first_in_container_ = true;
    return {};
}

// Moves past the `,` between members, or consumes the closing bracket.
Result<bool> JsonReader::next_member(char close) {
    // The flag is cleared on every call, so a `,` is required from the second member on. Example:
    // in "[1 2]" the 2 is refused. In "[,1]" the first call returns true without consuming
    // anything, and the caller's read then fails at the `,`.
    bool first = first_in_container_;
    first_in_container_ = false;
    skip_white_space();
    if (pos_ >= text_.size()) {
        return error_at(pos_, first ? fmt::format("unexpected end of input, expected a value or `{}`", close)
                                    : fmt::format("unexpected end of input, expected `,` or `{}`", close));
    }
    if (text_[pos_] == close) {
        // The closing bracket is consumed here, and token_ records where it was.
        token_ = pos_++;
        return false;
    }
    if (first) return true;
    if (text_[pos_] != ',') {
        return error_at(pos_, fmt::format("expected `,` or `{}`, found {}", close, describe_char(text_, pos_)));
    }
    ++pos_;
    return true;
}

Status JsonReader::read_key_and_colon(std::string_view* key) {
    skip_white_space();
    if (pos_ >= text_.size()) return error_at(pos_, "unexpected end of input, expected a key");
    if (text_[pos_] != '"') {
        return error_at(pos_, fmt::format("expected a key in double quotes, found {}", describe_char(text_, pos_)));
    }
    token_ = pos_;
    // The key is decoded only when the caller asks for it; skip_value passes null, so the key is
    // only checked.
    auto text = TRY(scan_string(key != nullptr));
    if (key) *key = text;
    skip_white_space();
    if (pos_ >= text_.size()) return error_at(pos_, "unexpected end of input, expected `:`");
    if (text_[pos_] != ':') return error_at(pos_, fmt::format("expected `:`, found {}", describe_char(text_, pos_)));
    ++pos_;
    return {};
}

Result<bool> JsonReader::next_key(std::string_view& key) {
    auto more = next_member('}');
    // An error, or false at the closing brace, passes through unchanged.
    if (!more || !*more) return more;
    TRY(read_key_and_colon(&key));
    return true;
}

Result<bool> JsonReader::next_element() {
    auto more = next_member(']');
    if (!more || !*more) return more;
    // NOTE: after a `,` a value must follow; `[1,]` fails when the caller reads it.
    return true;
}

Result<std::string> JsonReader::read_string(std::string_view expected) {
    auto kind = TRY(peek_value());
    if (kind != JsonKind::string) return type_error(kind, expected);
    auto text = TRY(scan_string(true));
    return std::string(text);
}

Result<std::uint64_t> JsonReader::read_u64(std::string_view expected) {
    auto kind = TRY(peek_value());
    if (kind != JsonKind::number) return type_error(kind, expected);
    std::size_t start = pos_;
    auto shape = TRY(scan_number());
    std::string_view source = text_.substr(start, pos_ - start);
    // NOTE: a fraction or exponent is refused even when the value is whole
    // (1.4e9, 1400000000.0): a byte count is never rounded into shape.
    if (!shape.integral) {
        return error_at(start, fmt::format("invalid type: number {}, expected {}", excerpt(source), expected));
    }
    if (shape.negative) {
        return error_at(start, fmt::format("invalid value: number {}, expected {}", excerpt(source), expected));
    }
    // The number has no sign, fraction or exponent at this point, so every byte of source is a
    // digit.
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (char c : source) {
        auto digit = static_cast<std::uint64_t>(c - '0');
        // Overflow is checked before multiplying. Example: with value 1844674407370955161, digit 5
        // reaches exactly the maximum 18446744073709551615 and is accepted, while digit 6 makes
        // (max - 6) / 10 smaller than value and is refused.
        if (value > (max - digit) / 10) {
            return error_at(start, fmt::format("number {} is too large, expected {}", excerpt(source), expected));
        }
        value = value * 10 + digit;
    }
    return value;
}

// Walks the value without recursion: the only memory is one closing
// bracket per open level, capped at MAX_SKIP_DEPTH.
Status JsonReader::skip_value() {
    // closers[depth - 1] holds the bracket that closes the innermost open container.
    std::array<char, MAX_SKIP_DEPTH> closers{};
    std::size_t depth = 0;
    while (true) {
        auto kind = TRY(peek_value());
        if (kind == JsonKind::object || kind == JsonKind::array) {
            if (depth == MAX_SKIP_DEPTH) {
                return error_at(pos_, fmt::format("values nested deeper than {} levels", MAX_SKIP_DEPTH));
            }
            char close = kind == JsonKind::object ? '}' : ']';
            closers[depth++] = close;
            ++pos_;
            skip_white_space();
            // An empty container closes at once, and control falls through to the closing loop
            // like a finished scalar.
            if (pos_ < text_.size() && text_[pos_] == close) {
                ++pos_;
                --depth;
            } else {
                if (close == '}') {
                    // An object's first member needs its key and colon read before its value is
                    // peeked.
                    TRY(read_key_and_colon(nullptr));
                }
                continue;  // the first member's value
            }
        } else if (auto scalar = skip_scalar(kind); !scalar) {
            return failure(scalar.error());
        }
        // A value has ended: close what ends here, then go on with the next member.
        while (depth > 0) {
            char close = closers[depth - 1];
            skip_white_space();
            if (pos_ >= text_.size()) {
                return error_at(pos_, fmt::format("unexpected end of input, expected `,` or `{}`", close));
            }
            if (text_[pos_] == close) {
                ++pos_;
                --depth;
                continue;
            }
            if (text_[pos_] != ',') {
                return error_at(pos_,
                                fmt::format("expected `,` or `{}`, found {}", close, describe_char(text_, pos_)));
            }
            ++pos_;
            if (close == '}') {
                TRY(read_key_and_colon(nullptr));
            }
            break;
        }
        if (depth == 0) return {};
    }
}

Status JsonReader::finish() {
    skip_white_space();
    // Only whitespace may follow the top-level value.
    if (pos_ != text_.size()) return error_at(pos_, "trailing characters");
    return {};
}

}  // namespace platform
