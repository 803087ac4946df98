/*
 * Checks read_manifest_envelope, which takes a release document and keeps only the base64-decoded
 * `signed_manifest` bytes and the `manifest_signatures` strings, ignoring every other field. Valid
 * input must yield exactly those two values. Bad input must fail with an EnvelopeFault whose kind
 * separates a document missing either field (not_signed) from one that cannot be read
 * (unreadable). Every unreadable fault must also report a line and column.
 */
#include "engine/manifest_envelope.hpp"

#include <gtest/gtest.h>

namespace engine {
namespace {

// Builds a JSON array of `count` strings; for 3 it yields ["s0","s1","s2"], so the tests can probe
// the bounds on the signature count without long literals.
std::string signatures_array(int count) {
    std::string array = "[";
    for (int i = 0; i < count; ++i) array += (i ? ",\"s" : "\"s") + std::to_string(i) + "\"";
    return array + "]";
}

// The nested `later` object also holds a `signed_manifest` key, and the expected bytes show that
// only the top-level field is read.
TEST(ManifestEnvelope, ReadsTheSignedBytesAndSignaturesAndNothingElse) {
    // "eyJ2ZXJzaW9uIjoiMSJ9" is {"version":"1"}.
    auto envelope = read_manifest_envelope(
        R"({"version": "9.9.9", "platforms": {"x": 1}, "setup": [], "signed_manifest": "eyJ2ZXJzaW9uIjoiMSJ9",
            "manifest_signatures": ["a", "b"], "later": {"signed_manifest": 1}})");
    ASSERT_TRUE(envelope) << envelope.error().text;
    EXPECT_EQ(envelope->signed_manifest, R"({"version":"1"})");
    EXPECT_EQ(envelope->signatures, (std::vector<std::string>{"a", "b"}));
}

// Both ends of the accepted range pass here; nine signatures are refused in NamesWhatIsWrong.
TEST(ManifestEnvelope, TakesOneToEightSignatures) {
    for (int count : {1, 8}) {
        auto envelope = read_manifest_envelope(R"({"signed_manifest": "e30=", "manifest_signatures": )" +
                                               signatures_array(count) + "}");
        ASSERT_TRUE(envelope) << count << ": " << envelope.error().text;
        EXPECT_EQ(envelope->signatures.size(), static_cast<std::size_t>(count));
    }
}

TEST(ManifestEnvelope, NamesWhatIsWrong) {
    using Kind = EnvelopeFault::Kind;
    const struct {
        std::string body;
        Kind kind;
        const char* text;  // for unreadable documents: how the reader's text begins
    } cases[] = {
        {R"({"version": "1", "platforms": {}})", Kind::not_signed, ""},
        {R"({"signed_manifest": "e30="})", Kind::not_signed, ""},
        {R"({"manifest_signatures": ["a"]})", Kind::not_signed, ""},
        {R"({"signed_manifest": "e30=", "manifest_signatures": []})", Kind::unreadable,
         "field `manifest_signatures` holds no signature at line 1 column 53"},
        {R"({"signed_manifest": "e30=", "manifest_signatures": )" + signatures_array(9) + "}", Kind::unreadable,
         "field `manifest_signatures` holds more than 8 signatures at line 1 column "},
        {R"({"signed_manifest": "e30", "manifest_signatures": ["a"]})", Kind::unreadable, nullptr},
        {R"({"signed_manifest": "e30=", "signed_manifest": "e30=", "manifest_signatures": ["a"]})", Kind::unreadable,
         "duplicate field `signed_manifest` at line 1 column 29"},
        {R"({"signed_manifest": 7, "manifest_signatures": ["a"]})", Kind::unreadable, nullptr},
        {R"({"signed_manifest": "e30=", "manifest_signatures": [1]})", Kind::unreadable, nullptr},
        {R"({"signed_manifest": "e30=", "manifest_signatures": ["a"]} {})", Kind::unreadable, nullptr},
        {"[]", Kind::unreadable, nullptr},
    };
    for (const auto& c : cases) {
        auto envelope = read_manifest_envelope(c.body);
        ASSERT_FALSE(envelope) << c.body;
        EXPECT_EQ(envelope.error().kind, c.kind) << c.body;
        // A null text checks only the kind and the position, because the reader's own wording is
        // not fixed for malformed base64, wrong types, trailing data or a non-object.
        if (c.text && c.kind == Kind::unreadable) {
            EXPECT_TRUE(envelope.error().text.starts_with(c.text)) << c.body << ": " << envelope.error().text;
        }
        // Every unreadable fault must say where in the document it stopped, including the rows
        // whose wording is not pinned.
        if (c.kind == Kind::unreadable) {
            EXPECT_NE(envelope.error().text.find(" at line 1 column "), std::string::npos) << c.body;
        }
    }
}

}  // namespace
}  // namespace engine
