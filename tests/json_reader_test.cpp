/*
 * Tests for a JSON reader that takes typed values one at a time from a text. Each test builds a
 * JsonReader over a whole document, reads or skips one value, and then calls finish to end the
 * document. Every result holds either the value or an error string that ends with a 1-based line
 * and column. The tests compare those strings exactly, so any change to an error's wording or to
 * how positions are counted shows up here. Positions count line feeds as line breaks and count
 * UTF-8 characters, not bytes, as columns.
 */
#include "platform/json_reader.hpp"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

// Reads one whole document holding a single string.
Result<std::string> string_document(std::string_view text) {
    JsonReader reader(text);
    auto value = reader.read_string("a string");
    // A failed read is returned as it is. Only after a string was read does finish run, and its
    // error is carried over through failure(...), so trailing content also fails the document.
    if (!value) return value;
    if (auto end = reader.finish(); !end) return failure(end.error());
    return value;
}

TEST(JsonReader, DecodesEscapesAtEveryEncodedLength) {
    struct Case {
        const char* document;
        std::string decoded;
    };
    // Each group of cases sits at the edge between two UTF-8 encoded lengths. The hex digits are
    // written in both cases, so upper-case and lower-case escapes must both decode.
    const Case cases[] = {
        {R"("")", ""},
        {R"("\u0000")", std::string(1, '\0')},
        {R"("\u007F\u0080")", "\x7F\xC2\x80"},
        {R"("\u07ff\u0800")", "\xDF\xBF\xE0\xA0\x80"},
        {R"("\uD7FF\uE000\uFFFF")", "\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF"},
        {R"("\ud800\udc00")", "\xF0\x90\x80\x80"},  // first code point past the 16-bit range
        {R"("\uDBFF\uDFFF")", "\xF4\x8F\xBF\xBF"},  // last code point
        {R"("a\"b\\c\/d\be\ff\ng\rh\ti")", "a\"b\\c/d\be\ff\ng\rh\ti"},
    };
    for (const auto& c : cases) {
        auto value = string_document(c.document);
        ASSERT_TRUE(value.has_value()) << c.document << ": " << value.error();
        EXPECT_EQ(*value, c.decoded) << c.document;
    }
}

TEST(JsonReader, AcceptsOnlyWellFormedUtf8) {
    struct Case {
        const char* bytes;
        bool valid;
    };
    // Every invalid case starts its bad sequence on the first byte after the opening quote, which
    // is column 2, so all of them expect the same message. Truncated ones such as a lone \xC2 run
    // into the closing quote.
    const Case cases[] = {
        {"\xC2\x80", true},          {"\xDF\xBF", true},         {"\xE0\xA0\x80", true},
        {"\xED\x9F\xBF", true},      {"\xEE\x80\x80", true},     {"\xEF\xBF\xBF", true},
        {"\xF0\x90\x80\x80", true},  {"\xF4\x8F\xBF\xBF", true}, {"\xC1\xBF", false},  // overlong
        {"\xE0\x9F\xBF", false},                                                        // overlong
        {"\xED\xA0\x80", false},                                                        // surrogate
        {"\xF0\x8F\xBF\xBF", false},                                                    // overlong
        {"\xF4\x90\x80\x80", false},                                                    // past U+10FFFF
        {"\xF5\x80\x80\x80", false},  {"\xFF", false},           {"\xC2", false},
        {"\xE2\x82", false},          {"\xC2\xC2\x80", false},
    };
    for (const auto& c : cases) {
        std::string document = std::string("\"") + c.bytes + "\"";
        auto value = string_document(document);
        if (c.valid) {
            ASSERT_TRUE(value.has_value()) << value.error();
            EXPECT_EQ(*value, c.bytes);
        } else {
            ASSERT_FALSE(value.has_value()) << document;
            EXPECT_EQ(value.error(), "invalid UTF-8 in a string at line 1 column 2");
        }
    }
}

TEST(JsonReader, ReadsUnsignedIntegersUpToTheLargest) {
    struct Case {
        const char* document;
        std::uint64_t value;
    };
    // UINT64_MAX is the largest value that must parse without overflowing. The spaced case shows
    // that whitespace around the number is accepted by the read followed by finish.
    const Case cases[] = {{"0", 0}, {" 1 ", 1}, {"1400000000", 1400000000}, {"18446744073709551615", UINT64_MAX}};
    for (const auto& c : cases) {
        JsonReader reader(c.document);
        auto value = reader.read_u64("a count");
        ASSERT_TRUE(value.has_value()) << c.document << ": " << value.error();
        EXPECT_EQ(*value, c.value);
        EXPECT_TRUE(reader.finish().has_value()) << c.document;
    }
}

TEST(JsonReader, SkipsAnyValidValueAndRefusesInvalidOnes) {
    const char* valid[] = {
        "0", "-0", "-12.5e+3", "1E-2", "true", "false", "null", R"("\ud83d\ude00")", "[]", "{}",
        R"([[],{},[{}],{"a":[]}])", R"({"a":{"b":{"c":[1,2,{"d":null}]}},"e":"f"})", " [ 1 , { \"a\" : [ ] } ] ",
    };
    for (const char* document : valid) {
        JsonReader reader(document);
        auto skipped = reader.skip_value();
        ASSERT_TRUE(skipped.has_value()) << document << ": " << skipped.error();
        EXPECT_TRUE(reader.finish().has_value()) << document;
    }
    struct Case {
        const char* document;
        const char* error;
    };
    // Each column points at the offending character, or one past the last character when the input
    // ends. In "[1 2]" the `2` is at column 4, and "1e" ends at column 3.
    const Case invalid[] = {
        {"[1 2]", "expected `,` or `]`, found `2` at line 1 column 4"},
        {R"({"a":1]})", "expected `,` or `}`, found `]` at line 1 column 7"},
        {"[}", "expected a value, found `}` at line 1 column 2"},
        {R"({"a"})", "expected `:`, found `}` at line 1 column 5"},
        {"{1:2}", "expected a key in double quotes, found `1` at line 1 column 2"},
        {".5", "expected a value, found `.` at line 1 column 1"},
        {"1.e5", "invalid number: unexpected `e` at line 1 column 3"},
        {"1e", "unexpected end of input in a number at line 1 column 3"},
        {"[1,", "unexpected end of input, expected a value at line 1 column 4"},
        {"[1", "unexpected end of input, expected `,` or `]` at line 1 column 3"},
        {"falsy", "invalid literal, expected `false` at line 1 column 1"},
    };
    for (const auto& c : invalid) {
        JsonReader reader(c.document);
        auto skipped = reader.skip_value();
        ASSERT_FALSE(skipped.has_value()) << c.document;
        EXPECT_EQ(skipped.error(), c.error) << c.document;
    }
}

TEST(JsonReader, CountsLinesAtLineFeedsAndColumnsInCharacters) {
    const std::string text = "a\r\n\tb\né—x\n";
    // Only position_of is called, so the reader never advances and each mapping depends on the
    // text alone.
    JsonReader reader(text);
    struct Case {
        std::size_t offset;
        std::size_t line;
        std::size_t column;
    };
    const Case cases[] = {
        {0, 1, 1}, {1, 1, 2},   // the carriage return is a character of line 1
        {3, 2, 1}, {4, 2, 2},   // after the line feed; a tab is one column
        {6, 3, 1}, {8, 3, 2},   // é is two bytes, one column
        {11, 3, 3},             // after the three-byte dash
        {12, 3, 4}, {13, 4, 1}, // the last line feed, then the end
        {99, 4, 1},             // past the end counts as the end
    };
    for (const auto& c : cases) {
        auto position = reader.position_of(c.offset);
        EXPECT_EQ(position.line, c.line) << c.offset;
        EXPECT_EQ(position.column, c.column) << c.offset;
    }
}

}  // namespace
}  // namespace platform
