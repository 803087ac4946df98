/*
 * Checks read_manifest, which turns a JSON body into a Manifest (version, platform entries, setup
 * hints) or into an error text that names the fault with its line and column. Bodies are built
 * from the shared fragments below. Each result is compared either whole, flattened to one line by
 * describe, or as the exact error text. The cases fix which fields are required, that a field may
 * not repeat or have the wrong type, and that byte counts must be unsigned integers. They also
 * cover how unknown keys are skipped, the built-in hints used when setup is absent, and how texts
 * that would not show as written are refused or replaced. Further cases check where positions
 * point and how deeply nested or very large bodies end.
 */
#include "engine/manifest.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

namespace engine {
namespace {

// One line per manifest, so that a table row shows the whole expected result.
std::string describe(const Manifest& manifest) {
    std::string text = fmt::format("version={};", manifest.version);
    // Platforms print in the map's iteration order. The duplicate-key case expects darwin-aarch64
    // before darwin-x86_64 although the body gives x86_64 first, so the expected strings rely on
    // key order.
    for (const auto& [key, entry] : manifest.platforms) {
        // Only signature and url are printed, so entries that differ in chunks describe alike;
        // ReadsAnEntrysPartsAsWritten checks chunks on its own.
        text += fmt::format(" {}=({}, {});", key, entry.signature, entry.url);
    }
    text += fmt::format(" download={} installed={} stages=[", manifest.setup.download_bytes,
                        manifest.setup.installed_bytes);
    for (const auto& stage : manifest.setup.stages) {
        // A stage without a detail prints an empty field, e.g. (x|X||7).
        text += fmt::format("({}|{}|{}|{})", stage.key, stage.title, stage.detail, stage.bytes);
    }
    return text + "]";
}

// ENTRY, PLATFORMS and MINIMAL nest into a 106-character document: 31 characters up to the
// platforms colon, 74 for the platforms object, then the closing brace. Text appended to MINIMAL
// therefore starts at column 107.
const std::string ENTRY = R"({"signature":"c2ln","url":"https://r.example/a.tar.gz"})";
const std::string PLATFORMS = R"({"darwin-aarch64":)" + ENTRY + "}";
const std::string MINIMAL = R"({"version":"2.1.0","platforms":)" + PLATFORMS + "}";
// The built-in stages in describe's format, expected whenever a body has no setup key at all.
const std::string DEFAULT_STAGES =
    "(renderer|Unpacking the colour-managed renderer|darktable · LibRaw · ExifTool|810000000)"
    "(models|Installing on-device intelligence|Keenpick vision models — nothing is sent to a server|495000000)"
    "(styles|Loading film styles|28 looks — Celluloid, Hearth, First Light, Teal & Amber…|20000000)";
// What describe prints for ENTRY under darwin-aarch64, spliced into the expectations for bodies
// built from PLATFORMS.
const std::string AARCH64 = " darwin-aarch64=(c2ln, https://r.example/a.tar.gz);";

// Wraps one setup value into an otherwise complete, valid document, so a case varies setup alone.
std::string with_setup(const std::string& setup) {
    return R"({"version":"2.1.0","platforms":)" + PLATFORMS + R"(,"setup":)" + setup + "}";
}

TEST(DefaultSetupHints, AreTheBuiltInSizesAndStages) {
    // A default Manifest has an empty version and no platforms, so the text jumps from "version=;"
    // straight to the hints.
    Manifest manifest;
    manifest.setup = default_setup_hints();
    EXPECT_EQ(describe(manifest), "version=; download=0 installed=1400000000 stages=[" + DEFAULT_STAGES + "]");
}

TEST(ReadManifest, ReadsDocuments) {
    struct Case {
        const char* what;
        std::string body;
        std::string expected;
    };
    // MINIMAL has no setup and gets the built-in hints as a whole. An explicit {} gets zeros and
    // no stages instead, so an absent setup and an empty one differ. A setup with only stages also
    // gets zero byte counts.
    const Case cases[] = {
        {"only version and platforms: the built-in hints as a whole", MINIMAL,
         "version=2.1.0;" + AARCH64 + " download=0 installed=1400000000 stages=[" + DEFAULT_STAGES + "]"},
        {"empty setup: zeros and no stages", with_setup("{}"),
         "version=2.1.0;" + AARCH64 + " download=0 installed=0 stages=[]"},
        {"full setup, stage without detail",
         with_setup(R"({"download_bytes":734003200,"installed_bytes":18446744073709551615,"stages":[)"
                    R"({"key":"core","title":"Core","detail":"d","bytes":0},{"key":"x","title":"X","bytes":7}]})"),
         "version=2.1.0;" + AARCH64 +
             " download=734003200 installed=18446744073709551615 stages=[(core|Core|d|0)(x|X||7)]"},
        {"setup with only stages", with_setup(R"({"stages":[]})"),
         "version=2.1.0;" + AARCH64 + " download=0 installed=0 stages=[]"},
        {"extra keys of every kind at every level",
         R"({"notes":{"a":[1,-2.5e-3,true,false,null,{"b":"\u00e9\"\\"}],"c":{}},"version":"1",)"
         R"("platforms":{"darwin-x86_64":{"url":"u","extra":[[]],"signature":"s"}},"build":-1,)"
         R"("setup":{"x":1.4e9,"stages":[{"bytes":5,"title":"T","key":"k","more":null}],"y":"z"},)"
         R"("z":18446744073709551616})",
         "version=1; darwin-x86_64=(s, u); download=0 installed=0 stages=[(k|T||5)]"},
        {"a platform key given twice: the later entry wins",
         R"({"version":"1","platforms":{"darwin-x86_64":{"signature":"old","url":"o"},)"
         R"("darwin-aarch64":{"signature":"a","url":"a"},"darwin-x86_64":{"signature":"new","url":"n"}},"setup":{}})",
         "version=1; darwin-aarch64=(a, a); darwin-x86_64=(new, n); download=0 installed=0 stages=[]"},
        {"an unknown key given twice is still only skipped", R"({"x":1,"version":"1","x":2,"platforms":{},"setup":{}})",
         "version=1; download=0 installed=0 stages=[]"},
        {"no platforms published is read; choosing the entry fails later",
         R"({"version":"","platforms":{},"setup":{}})", "version=; download=0 installed=0 stages=[]"},
        {"white space around the document and between tokens",
         " \t\r\n{ \"version\" : \"1\" ,\n\"platforms\" : { } , \"setup\" : { \"stages\" : [ ] } }\r\n\t ",
         "version=1; download=0 installed=0 stages=[]"},
        {"escapes in keys and values",
         R"({"vers\u0069on":"\u0032.\u00e9 \ud83d\ude00 \u20AC","platforms":{"k\u00e9y":)"
         R"({"signature":"\"1\" \\ \/ \b\f\n\r\t","url":"u"}},"setup":{}})",
         "version=2.é 😀 €; kéy=(\"1\" \\ / \b\f\n\r\t, u); download=0 installed=0 stages=[]"},
        {"raw UTF-8 in strings", R"({"version":"Ünïcode · 2 — ✓ 😀","platforms":{},"setup":{}})",
         "version=Ünïcode · 2 — ✓ 😀; download=0 installed=0 stages=[]"},
    };
    // In the extra-keys case, 18446744073709551616 under the unknown key z is read because skipped
    // values are walked but not range-checked. The same number under a known byte count is refused
    // as too large. A repeated unknown key is skipped each time, while a repeated platform key
    // keeps its later entry.
    for (const auto& c : cases) {
        auto manifest = read_manifest(c.body);
        // The streamed message is evaluated only when the assertion fails, so error() is only
        // called on a result that holds one. ASSERT ends the whole test at the first refused case.
        ASSERT_TRUE(manifest.has_value()) << c.what << ": " << manifest.error();
        EXPECT_EQ(describe(*manifest), c.expected) << c.what;
    }
}

// The list of parts is taken as written: what its size and digests must be
// is for the download to judge.
TEST(ReadManifest, ReadsAnEntrysPartsAsWritten) {
    // The digests keep their case as written ("AB" and "cd"), and their count need not agree with
    // size.
    auto manifest = read_manifest(
        R"({"version":"1","platforms":{"darwin-x86_64":{"signature":"s","url":"u",)"
        R"("chunks":{"blake2b":["AB","cd"],"size":3}}}})");
    ASSERT_TRUE(manifest.has_value()) << manifest.error();
    // at() throws when the key is absent, so a lost entry fails the test instead of reading past
    // the map.
    const auto& chunks = manifest->platforms.at("darwin-x86_64").chunks;
    ASSERT_TRUE(chunks.has_value());
    EXPECT_EQ(chunks->size, 3u);
    EXPECT_EQ(chunks->blake2b, (std::vector<std::string>{"AB", "cd"}));
    // MINIMAL's single entry has no chunks key, so chunks stays empty rather than defaulting to an
    // empty list.
    EXPECT_FALSE(read_manifest(MINIMAL)->platforms.begin()->second.chunks.has_value());
}

TEST(ReadManifest, RefusesDocumentsWithTheirPosition) {
    struct Case {
        const char* what;
        std::string body;
        std::string error;
    };
    // Prefixes whose value under test starts at a column that is easy to count.
    const std::string platforms_pos = R"({"version":"1","platforms":{"darwin-x86_64":)";  // entry at column 45
    auto setup_first = [](const std::string& setup) {  // setup at column 10
        return R"({"setup":)" + setup + R"(,"version":"1","platforms":{}})";
    };
    // Syntax errors point at the offending character, or just past the last one at end of input.
    // Text after a complete document, even a NUL byte, is reported as trailing at its first
    // non-space character. For example, " {}" after the 106-character MINIMAL is reported at
    // column 108, the position of {.
    const Case cases[] = {
        {"empty object", "{}", "missing field `version` at line 1 column 2"},
        {"empty object, pretty", "{\n}\n", "missing field `version` at line 2 column 1"},
        {"version only", R"({"version":"1"})", "missing field `platforms` at line 1 column 15"},
        {"platforms only", R"({"platforms":{}})", "missing field `version` at line 1 column 16"},
        {"version twice", R"({"version":"1","version":"2","platforms":{}})",
         "duplicate field `version` at line 1 column 16"},
        {"version twice, the second of another type", R"({"version":"1", "version":2})",
         "duplicate field `version` at line 1 column 17"},
        {"version twice through an escape", R"({"version":"1","versio\u006e":"2"})",
         "duplicate field `version` at line 1 column 16"},
        {"platforms twice", R"({"platforms":{},"version":"1","platforms":{}})",
         "duplicate field `platforms` at line 1 column 31"},
        {"setup twice", setup_first(R"({},"setup":{})"), "duplicate field `setup` at line 1 column 13"},
        {"entry without url", platforms_pos + R"({"signature":"s"}}})",
         "missing field `url` at line 1 column 61"},
        {"entry with neither key", platforms_pos + R"({"other":1}}})", "missing field `signature` at line 1 column 55"},
        {"entry with url twice", platforms_pos + R"({"url":"a","url":"b","signature":"s"}}})",
         "duplicate field `url` at line 1 column 56"},
        {"parts without their size", platforms_pos + R"({"signature":"s","url":"u","chunks":{"blake2b":[]}}}})",
         "missing field `size` at line 1 column 94"},
        {"parts whose digests are not a list",
         platforms_pos + R"({"signature":"s","url":"u","chunks":{"size":1048576,"blake2b":"ab"}}}})",
         "invalid type: string \"ab\", expected an array of strings at line 1 column 107"},
        {"stage without any key", setup_first(R"({"stages":[{}]})"), "missing field `key` at line 1 column 22"},
        {"stage without title and bytes", setup_first(R"({"stages":[{"key":"k","detail":"d"}]})"),
         "missing field `title` at line 1 column 44"},
        {"stage without bytes", setup_first(R"({"stages":[{"key":"k","title":"t"}]})"),
         "missing field `bytes` at line 1 column 43"},
        {"stage with bytes twice", setup_first(R"({"stages":[{"bytes":1,"bytes":1}]})"),
         "duplicate field `bytes` at line 1 column 32"},
        {"download_bytes twice", setup_first(R"({"download_bytes":1,"download_bytes":1})"),
         "duplicate field `download_bytes` at line 1 column 30"},
        {"missing field on a later line", "{\n  \"version\": \"1\",\n  \"platforms\": {\n    \"darwin-x86_64\": {\n"
                                          "      \"signature\": \"s\"\n    }\n  }\n}\n",
         "missing field `url` at line 6 column 5"},
        {"column counts characters, not bytes", R"({"version":"·—…","platforms":{"k":{"url":"u"}}})",
         "missing field `signature` at line 1 column 45"},

        // Values of the wrong type name what was expected, at the value.
        {"document is a string", R"("x")", "invalid type: string \"x\", expected struct Manifest at line 1 column 1"},
        {"document is an array", " [1]", "invalid type: array, expected struct Manifest at line 1 column 2"},
        {"version is a number", R"({"version":1.0})",
         "invalid type: number 1.0, expected a string at line 1 column 12"},
        {"platforms is an array", R"({"version":"1","platforms":[]})",
         "invalid type: array, expected an object of struct PlatformEntry by platform key at line 1 column 28"},
        {"entry is a string", platforms_pos + R"("https://r.example/a.tar.gz"}})",
         "invalid type: string \"https://r.example/a.tar.gz\", expected struct PlatformEntry at line 1 column 45"},
        {"signature is null", platforms_pos + R"({"signature":null}}})",
         "invalid type: null, expected a string at line 1 column 58"},
        {"setup is null", setup_first("null"), "invalid type: null, expected struct SetupHints at line 1 column 10"},
        {"setup is an array", setup_first("[]"), "invalid type: array, expected struct SetupHints at line 1 column 10"},
        {"stages is an object", setup_first(R"({"stages":{}})"),
         "invalid type: object, expected an array of struct StageHint at line 1 column 20"},
        {"a stage is a number", setup_first(R"({"stages":[7]})"),
         "invalid type: number 7, expected struct StageHint at line 1 column 21"},
        {"a stage title is a boolean", setup_first(R"({"stages":[{"title":false}]})"),
         "invalid type: boolean false, expected a string at line 1 column 30"},

        // Byte counts: unsigned integers only, never rounded.
        {"installed_bytes 1.4e9", setup_first(R"({"installed_bytes":1.4e9})"),
         "invalid type: number 1.4e9, expected an unsigned 64-bit integer at line 1 column 29"},
        {"installed_bytes with a fraction of zero", setup_first(R"({"installed_bytes":1400000000.0})"),
         "invalid type: number 1400000000.0, expected an unsigned 64-bit integer at line 1 column 29"},
        {"download_bytes with an exponent", setup_first(R"({"download_bytes":14E8})"),
         "invalid type: number 14E8, expected an unsigned 64-bit integer at line 1 column 28"},
        {"download_bytes negative", setup_first(R"({"download_bytes":-1})"),
         "invalid value: number -1, expected an unsigned 64-bit integer at line 1 column 28"},
        {"download_bytes minus zero", setup_first(R"({"download_bytes":-0})"),
         "invalid value: number -0, expected an unsigned 64-bit integer at line 1 column 28"},
        {"download_bytes one past the largest", setup_first(R"({"download_bytes":18446744073709551616})"),
         "number 18446744073709551616 is too large, expected an unsigned 64-bit integer at line 1 column 28"},
        {"download_bytes far past the largest", setup_first(R"({"download_bytes":99999999999999999999999})"),
         "number 99999999999999999999999 is too large, expected an unsigned 64-bit integer at line 1 column 28"},
        {"download_bytes as a string", setup_first(R"({"download_bytes":"1"})"),
         "invalid type: string \"1\", expected an unsigned 64-bit integer at line 1 column 28"},
        {"stage bytes with a leading zero", setup_first(R"({"stages":[{"bytes":01}]})"),
         "invalid number: leading zeros are not allowed at line 1 column 31"},

        // Syntax.
        {"empty body", "", "unexpected end of input, expected a value at line 1 column 1"},
        {"only white space", " \n ", "unexpected end of input, expected a value at line 2 column 2"},
        {"a second object after the document", MINIMAL + " {}", "trailing characters at line 1 column 108"},
        {"a second object on the next line", MINIMAL + "\n{\"version\":\"2\"}",
         "trailing characters at line 2 column 1"},
        {"a comma after the document", MINIMAL + ",", "trailing characters at line 1 column 107"},
        {"truncated after the opening brace", "{",
         "unexpected end of input, expected a value or `}` at line 1 column 2"},
        {"truncated inside a string", R"({"version":"1.)", "unexpected end of input in a string at line 1 column 15"},
        {"truncated inside platforms", R"({"version":"1","platforms":{)",
         "unexpected end of input, expected a value or `}` at line 1 column 29"},
        {"truncated after a value", R"({"version":"1")",
         "unexpected end of input, expected `,` or `}` at line 1 column 15"},
        {"truncated inside a skipped value", R"({"x":[1,{"y":)",
         "unexpected end of input, expected a value at line 1 column 14"},
        {"truncated inside a number", R"({"x":-)", "unexpected end of input in a number at line 1 column 7"},
        {"truncated after a key", R"({"version")", "unexpected end of input, expected `:` at line 1 column 11"},
        {"missing comma", R"({"version":"1" "platforms":{}})",
         "expected `,` or `}`, found `\"` at line 1 column 16"},
        {"missing colon", R"({"version" "1"})", "expected `:`, found `\"` at line 1 column 12"},
        {"trailing comma in an object", R"({"version":"1",})",
         "expected a key in double quotes, found `}` at line 1 column 16"},
        {"trailing comma in an array", setup_first(R"({"stages":[{"key":"k","title":"t","bytes":1},]})"),
         "expected a value, found `]` at line 1 column 55"},
        {"trailing comma in a skipped array", R"({"x":[1,]})", "expected a value, found `]` at line 1 column 9"},
        {"unquoted key", R"({version:"1"})", "expected a key in double quotes, found `v` at line 1 column 2"},
        {"single quotes", R"({'version':'1'})", "expected a key in double quotes, found `'` at line 1 column 2"},
        {"misspelt literal in a skipped value", R"({"x":nul})", "invalid literal, expected `null` at line 1 column 6"},
        {"literal with a wrong capital", R"({"x":True})", "expected a value, found `T` at line 1 column 6"},
        {"bad number in a skipped value", R"({"x":1.})", "invalid number: unexpected `}` at line 1 column 8"},
        {"number with a plus sign", R"({"x":+1})", "expected a value, found `+` at line 1 column 6"},
        {"a byte-order mark before the document", "\xEF\xBB\xBF{}",
         "expected a value, found byte 0xEF at line 1 column 1"},
        {"NUL byte after the document", MINIMAL + std::string(1, '\0'), "trailing characters at line 1 column 107"},

        // Strings: escapes and UTF-8.
        {"unknown escape", R"({"version":"a\qb"})", "invalid escape `q` in a string at line 1 column 15"},
        {"short \\u escape", R"({"version":"\u12"})", "invalid hex digit `\"` in a \\u escape at line 1 column 17"},
        {"lone trailing surrogate", R"({"version":"x\udc00"})",
         "unpaired surrogate in a \\u escape at line 1 column 14"},
        {"lone leading surrogate", R"({"version":"x\ud83dy"})",
         "unpaired surrogate in a \\u escape at line 1 column 14"},
        {"leading surrogate before a non-surrogate escape", R"({"version":"\ud83d\u0041"})",
         "unpaired surrogate in a \\u escape at line 1 column 19"},
        {"two leading surrogates", R"({"x":"\ud83d\ud83d"})", "unpaired surrogate in a \\u escape at line 1 column 13"},
        {"raw newline in a string", "{\"version\":\"a\nb\"}",
         "control character in a string (it must be escaped) at line 1 column 14"},
        {"raw tab in a key", "{\"ver\tsion\":\"1\"}",
         "control character in a string (it must be escaped) at line 1 column 6"},
        {"invalid UTF-8 byte", "{\"version\":\"a\xFF\"}", "invalid UTF-8 in a string at line 1 column 14"},
        {"stray continuation byte", "{\"version\":\"\x80\"}", "invalid UTF-8 in a string at line 1 column 13"},
        {"overlong encoding of /", "{\"version\":\"\xC0\xAF\"}", "invalid UTF-8 in a string at line 1 column 13"},
        {"encoded surrogate", "{\"version\":\"\xED\xA0\x80\"}", "invalid UTF-8 in a string at line 1 column 13"},
        {"code point past U+10FFFF", "{\"version\":\"\xF4\x90\x80\x80\"}",
         "invalid UTF-8 in a string at line 1 column 13"},
        {"sequence cut by the closing quote", "{\"version\":\"\xE2\x80\"}",
         "invalid UTF-8 in a string at line 1 column 13"},
        {"sequence cut by the end of input", "{\"version\":\"\xF0\x9F\x98",
         "invalid UTF-8 in a string at line 1 column 13"},
        {"invalid UTF-8 in a skipped key", "{\"\xFE\":1}", "invalid UTF-8 in a string at line 1 column 3"},
        {"invalid UTF-8 outside strings", "{\"version\":\xC3\xA9}",
         "expected a value, found byte 0xC3 at line 1 column 12"},
    };
    // With several fields missing, the first in a fixed order is named: version before platforms,
    // signature before url, and for stages key, then title, then bytes. The cases with more than
    // one field absent show this order.
    for (const auto& c : cases) {
        // Byte counts with a fraction or exponent are type errors even when the value is whole
        // (1400000000.0, 14E8). -1 and -0 are value errors, and anything past 18446744073709551615
        // is too large. Each is reported at the value's first character: column 28 for
        // download_bytes and column 29 for installed_bytes inside setup_first.
        auto manifest = read_manifest(c.body);
        // describe(*manifest) is evaluated only if a body that should fail was read after all, to
        // show what came out.
        ASSERT_FALSE(manifest.has_value()) << c.what << ": read as " << describe(*manifest);
        // An unpaired surrogate is reported where pairing fails. That is the leading escape itself
        // when no escape follows (column 14), or the next escape when it is not a trailing
        // surrogate (columns 19 and 13). Invalid UTF-8 points at the first byte of the bad
        // sequence, including sequences cut short by the quote or the end of input.
        EXPECT_EQ(manifest.error(), c.error) << c.what;
    }
}

// The version is shown as the release's name and bound to the archive's
// signature: one that would show as something else is no version at all.
TEST(ReadManifest, RefusesAVersionThatWouldNotShowAsWritten) {
    const std::string hidden =
        "field `version` holds a control, line-breaking or invisible formatting character at line 1 column 2";
    // Length counts characters, not bytes. 63 ones and é make 64 characters in 65 bytes and are
    // read, while one more 1 makes 65 and is refused. The length check wins over the
    // hidden-character check, as the 65-character case ending in an override shows. Both errors
    // point at column 2, the opening quote of the version key.
    const std::string too_long = "field `version` is longer than 64 characters at line 1 column 2";
    struct Case {
        const char* what;
        std::string version;  // as written in the JSON text
        std::string error;    // empty: read
    };
    const Case cases[] = {
        {"right-to-left override", R"(2.1.0\u202E1)", hidden},
        {"isolates", R"(\u20662.1.0\u2069)", hidden},
        {"zero-width space", R"(2.1\u200B.0)", hidden},
        {"line separator", R"(2.1.0\u2028)", hidden},
        {"paragraph separator", "2.1.0\u2029", hidden},
        {"next line, a C1 control", R"(2.1.0\u0085)", hidden},
        {"DEL", R"(2.1.0\u007F)", hidden},
        {"escape", R"(\u001B[31m2.1.0)", hidden},
        {"carriage return and line feed", R"(2.1.0\r\n)", hidden},
        {"raw UTF-8 line separator", "2.1.0\xE2\x80\xA8", hidden},
        {"64 characters", std::string(63, '1') + "\u00e9", ""},
        {"65 characters", std::string(64, '1') + "\u00e9", too_long},
        {"65 characters and hidden", std::string(65, '1') + "\u202E", too_long},
        {"visible text beyond ASCII", "2.1 · β — ✓", ""},
    };
    for (const auto& c : cases) {
        // Only a version and an empty platforms object, so any error comes from the version alone.
        auto manifest = read_manifest(R"({"version":")" + c.version + R"(","platforms":{}})");
        if (c.error.empty()) {
            EXPECT_TRUE(manifest.has_value()) << c.what << ": " << manifest.error();
        } else {
            // manifest->version is printed only when a version that should fail was read anyway.
            ASSERT_FALSE(manifest.has_value()) << c.what << ": read as " << manifest->version;
            EXPECT_EQ(manifest.error(), c.error) << c.what;
        }
    }
}

// Stage texts only describe the stage: one that would not show as written
// is replaced by our own text for that stage.
TEST(ReadManifest, StageTextsThatWouldNotShowAsWrittenAreOurOwn) {
    // Built-in texts that a replaced title or detail of a known stage falls back to.
    const std::string renderer_title = "Unpacking the colour-managed renderer";
    const std::string models_detail = "Keenpick vision models — nothing is sent to a server";
    struct Case {
        const char* what;
        std::string key, title, detail;                   // as written in the JSON text
        std::string expected_title, expected_detail;
    };
    const std::string wide_80(80, 'x');
    std::string accented_80;
    // 80 é's make 80 characters in 160 bytes, so a title that passes at this length shows the
    // limit counts characters.
    for (int i = 0; i < 80; ++i) accented_80 += "é";
    // Only the field that fails is replaced; the other stays as written. A known key falls back to
    // built-in text, while an unknown key gets a generic unpacking title and an empty detail.
    // Titles may hold 80 characters and details 160; one more character replaces them.
    const Case cases[] = {
        {"a title with an override", "renderer", R"(Unpacking\u202Enoitallatsni)", "d", renderer_title, "d"},
        {"a detail with a line separator", "models", "Models", R"(vision\u2028models)", "Models", models_detail},
        {"both hidden", "styles", R"(\u0085)", R"(\u001b[2J)", "Loading film styles",
         "28 looks — Celluloid, Hearth, First Light, Teal & Amber…"},
        {"a stage we do not know", "extras", R"(Extras\u200B)", R"(a\u0000b)", "Unpacking Tessarine Studio", ""},
        {"a stage we do not know, detail only", "extras", "Extras", R"(a\rb)", "Extras", ""},
        {"80 characters, 160 bytes", "extras", accented_80, "d", accented_80, "d"},
        {"81 characters", "renderer", wide_80 + "y", "d", renderer_title, "d"},
        {"160 characters of detail", "models", "M", std::string(160, 'd'), "M", std::string(160, 'd')},
        {"161 characters of detail", "models", "M", std::string(161, 'd'), "M", models_detail},
        {"visible texts are kept", "renderer", "Rendu · 2 — ✓", "darktable", "Rendu · 2 — ✓", "darktable"},
    };
    for (const auto& c : cases) {
        auto manifest = read_manifest(with_setup(R"({"stages":[{"key":")" + c.key + R"(","title":")" + c.title +
                                                 R"(","detail":")" + c.detail + R"(","bytes":1}]})"));
        ASSERT_TRUE(manifest.has_value()) << c.what << ": " << manifest.error();
        // Exactly one stage comes back: replacing a text never drops or adds a stage.
        ASSERT_EQ(manifest->setup.stages.size(), 1u) << c.what;
        EXPECT_EQ(manifest->setup.stages[0].title, c.expected_title) << c.what;
        EXPECT_EQ(manifest->setup.stages[0].detail, c.expected_detail) << c.what;
        // The key is kept as written in every case, even when its texts are replaced.
        EXPECT_EQ(manifest->setup.stages[0].key, c.key) << c.what;
    }
}

TEST(ReadManifest, LongValuesAreCutInErrorTexts) {
    const std::string long_text(10'000, 'a');
    // The quoted value is cut to 40 bytes, the opening quote plus 39 characters, and an ellipsis
    // is added. The long number below is cut to its first 40 digits in the same way.
    EXPECT_EQ(read_manifest("\"" + long_text + "\"").error(),
              "invalid type: string \"" + std::string(39, 'a') + "…, expected struct Manifest at line 1 column 1");
    const std::string long_number = "1" + std::string(10'000, '0');
    EXPECT_EQ(read_manifest(R"({"setup":{"installed_bytes":)" + long_number + "}}").error(),
              "number 1" + std::string(39, '0') +
                  "… is too large, expected an unsigned 64-bit integer at line 1 column 29");
    // The cut never splits a character: 21 two-byte characters after the quote reach the limit mid-character.
    EXPECT_EQ(read_manifest("\"" + std::string("ééééééééééééééééééééé") + "\"").error(),
              "invalid type: string \"ééééééééééééééééééé…, expected struct Manifest at line 1 column 1");
}

// Hostile bodies end as reading errors, not as crashes or deep recursion.
TEST(ReadManifest, RefusesHostileBodies) {
    // nested(n) puts n arrays under the unknown key x, followed by the required keys, so the body
    // is otherwise valid.
    auto nested = [](std::size_t levels) {
        return R"({"x":)" + std::string(levels, '[') + std::string(levels, ']') + R"(,"version":"1","platforms":{}})";
    };
    // 128 levels under x are walked and skipped without error.
    EXPECT_TRUE(read_manifest(nested(128)).has_value()) << read_manifest(nested(128)).error();
    // The prefix {"x": takes 5 columns, so the 129th [ stands at 5 + 129 = 134, where reading
    // stops.
    EXPECT_EQ(read_manifest(nested(129)).error(), "values nested deeper than 128 levels at line 1 column 134");

    const std::string ten_megabytes(10 * 1024 * 1024, '[');
    // Ten mebibytes of [ with no closing brackets stop at the same column 134, so reading ends at
    // the limit instead of walking the rest.
    EXPECT_EQ(read_manifest(R"({"x":)" + ten_megabytes).error(),
              "values nested deeper than 128 levels at line 1 column 134");
    // A document that opens with [ is refused by its type at column 1, before any nesting is
    // walked.
    EXPECT_EQ(read_manifest(ten_megabytes).error(), "invalid type: array, expected struct Manifest at line 1 column 1");

    std::string mixed;
    for (int i = 0; i < 100'000; ++i) mixed += R"({"a":[)";
    // Each {"a":[ is 6 characters and 2 levels, so 64 of them make 128. The 65th { begins at 5 +
    // 64 × 6 + 1 = 390, showing that objects and arrays count alike toward the limit.
    EXPECT_EQ(read_manifest(R"({"x":)" + mixed).error(), "values nested deeper than 128 levels at line 1 column 390");

    // A large unknown value is walked and left behind.
    const std::string big_string =
        R"({"x":")" + std::string(10 * 1024 * 1024, 'z') + R"(","version":"1","platforms":{}})";
    auto with_big_string = read_manifest(big_string);
    ASSERT_TRUE(with_big_string.has_value()) << with_big_string.error();
    // The 10 MiB string under x is passed over and the fields after it are still read.
    EXPECT_EQ(with_big_string->version, "1");

    std::string garbage(10 * 1024 * 1024, '\0');
    // Fills the body with a fixed, repeatable byte pattern derived from each index. After the
    // leading {, reading must end at the second byte whatever it is, as the column 2 check below
    // requires.
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>((i * 2654435761u) >> 13);
    garbage[0] = '{';
    auto from_garbage = read_manifest(garbage);
    ASSERT_FALSE(from_garbage.has_value());
    EXPECT_TRUE(from_garbage.error().message().ends_with(" at line 1 column 2")) << from_garbage.error();
}

}  // namespace
}  // namespace engine
