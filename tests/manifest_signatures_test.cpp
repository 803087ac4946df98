/*
 * Checks check_manifest_signatures, which accepts a manifest only if its signatures verify against
 * trusted keys. Each signed comment must also name kind manifest, the expected channel and
 * platform, and a fresh period. The fixture loads two trusted keys and marks a third as retired.
 * Each test passes a table of Case rows to check, which compares either the ids of the signers
 * that passed, in order, or the exact refusal text. altered rewrites one field of a finished
 * signature, so the tampering itself is what each such row exercises.
 */
#include "payload/manifest_signatures.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "payload/minisign_check.hpp"
#include "support/signed_release.hpp"

namespace payload {
namespace {

using test_support::altered;
using test_support::DAY;
using test_support::Hashing;
using test_support::manifest_comment;
using test_support::signature_text;
using test_support::test_key;
using test_support::TestKey;

constexpr std::int64_t NOW = 1'800'000'000;  // 15 January 2027, 08:00 UTC
// The build time sits ten days before the clock, well inside the one-day lag allowed, so only the
// rows that supply their own RunClock test that limit.
const RunClock CLOCK{NOW, NOW - 10 * DAY};
const std::string BYTES = R"({"version":"2.1.0","platforms":{}})";

// These helpers build the expected refusal texts word for word, so any change to those messages
// must be repeated here.
std::string expired_on(const std::string& day) {
    return "The release information is out of date: it stopped being valid on " + day +
           ". Check that this Mac's date and time are right, then try again later.";
}
std::string clock_wrong(const std::string& dated, const std::string& says) {
    return "This Mac's clock seems to be wrong: the release information is dated " + dated + ", but this Mac says " +
           says + ". Set the date and time, then try again.";
}
std::string not_ours(const std::string& why) { return "The release information did not come from Tessarine. " + why; }
// Embeds the key's hex id; the rows show that retired and unknown keys get this same message.
std::string key_refused(const TestKey& key) {
    return "This copy of Tessarine Studio Setup does not accept the key that signed the release (key " + key.id +
           "). Download a new copy of Tessarine Studio Setup and try again.";
}

class ManifestSignatures : public ::testing::Test {
protected:
    void SetUp() override {
        // The retired key is given only by id and its public text is never loaded, yet its
        // signatures are refused with the same text as an unknown key's.
        auto loaded = load_trusted_keys({a.public_text, b.public_text}, {retired.id});
        ASSERT_TRUE(loaded) << loaded.error();
        keys = *loaded;
    }

    // The standard valid signature: signed 100 seconds before the clock, expiring 30 days after
    // it, and using manifest_comment's default channel and platform, which match what check asks
    // for.
    std::string good(const TestKey& key) const { return signature_text(BYTES, key, manifest_comment(NOW - 100, NOW + 30 * DAY)); }
    std::string with_comment(const TestKey& key, const std::string& comment) const {
        return signature_text(BYTES, key, comment);
    }

    // `clock` and `bytes` default to the shared values, so a row overrides them only to test a
    // wrong clock or altered manifest bytes.
    struct Case {
        const char* what;
        std::vector<std::string> signatures;
        std::vector<TestKey> passed;  // empty: refused with `error`
        std::string error;
        RunClock clock = CLOCK;
        std::string bytes = BYTES;
    };

    // A row passes only if it expects refusal and gets exactly `error`, or expects success and the
    // signers' key ids, in returned order, equal `passed`. An ASSERT failure returns from check,
    // so later rows in the same table are skipped.
    void check(const std::vector<Case>& cases) const {
        for (const auto& c : cases) {
            auto result = check_manifest_signatures(c.bytes, c.signatures, keys, {"stable", "darwin-x86_64"}, c.clock);
            if (c.passed.empty()) {
                ASSERT_FALSE(result) << c.what;
                EXPECT_EQ(result.error(), c.error) << c.what;
                continue;
            }
            ASSERT_TRUE(result) << c.what << ": " << result.error();
            std::vector<std::string> ids;
            // key_id_hex gives the same text form as TestKey::id, so the two lists can be compared
            // as strings.
            for (const auto& signer : *result) ids.push_back(key_id_hex(signer.key_id));
            std::vector<std::string> expected;
            for (const auto& key : c.passed) expected.push_back(key.id);
            EXPECT_EQ(ids, expected) << c.what;
        }
    }

    // `unknown` is never passed to load_trusted_keys, so its signatures stand for a key this build
    // does not know.
    TestKey a = test_key("release"), b = test_key("second"), retired = test_key("retired"), unknown = test_key("unknown");
    TrustedKeys keys;
};

// Repeats the freshness limits end to end and checks the dated messages. The 90-day cap reports
// the day T plus 90 days falls on, which here is the clock's own day.
TEST_F(ManifestSignatures, BelievedOnlyWhileFresh) {
    check({
        {"fresh", {good(a)}, {a}, ""},
        {"one second before it expires", {with_comment(a, manifest_comment(NOW - 100, NOW + 1))}, {a}, ""},
        {"as it expires", {with_comment(a, manifest_comment(NOW - 100, NOW))}, {}, expired_on("15 January 2027")},
        {"90 days after signing, asking for 300",
         {with_comment(a, manifest_comment(NOW - 90 * DAY, NOW + 210 * DAY))}, {}, expired_on("15 January 2027")},
        {"a second less than 90 days after signing",
         {with_comment(a, manifest_comment(NOW - 90 * DAY + 1, NOW + 210 * DAY))}, {a}, ""},
        {"signed a day ahead of the clock", {with_comment(a, manifest_comment(NOW + DAY, NOW + 2 * DAY))}, {a}, ""},
        {"signed a day and a second ahead", {with_comment(a, manifest_comment(NOW + DAY + 1, NOW + 2 * DAY))}, {},
         clock_wrong("16 January 2027", "15 January 2027")},
        {"a clock a day before the build", {good(a)}, {a}, "", {NOW, NOW + DAY}},
        {"a clock a day and a second before the build", {good(a)}, {}, clock_wrong("15 January 2027", "15 January 2027"),
         {NOW, NOW + DAY + 1}},
    });
}

// `forged` is the unknown key's signature relabelled with key a's id. It is therefore checked
// against a's public key and fails as a mismatch, not as a refused key. The other rows show that a
// valid signature passes whatever refused signatures sit beside it. A repeated key id is refused
// outright, even when that key is retired.
TEST_F(ManifestSignatures, EachSignatureIsCheckedAgainstTheKeyWhoseIdItCarries) {
    const auto forged = altered(good(unknown), [&](SignatureFile& s) { s.key_id = a.secret.key_id; });
    check({
        {"by the second trusted key", {good(b)}, {b}, ""},
        {"by both", {good(a), good(b)}, {a, b}, ""},
        {"by a retired key only", {good(retired)}, {}, key_refused(retired)},
        {"by an unknown key only", {good(unknown)}, {}, key_refused(unknown)},
        {"a trusted key's id on another key's signature", {forged}, {},
         not_ours("the signature does not match the release information")},
        {"retired, then valid", {good(retired), good(a)}, {a}, ""},
        {"valid, then retired", {good(a), good(retired)}, {a}, ""},
        {"unknown, then valid", {good(unknown), good(b)}, {b}, ""},
        {"valid, then unknown", {good(b), good(unknown)}, {b}, ""},
        {"one key id twice", {good(a), with_comment(a, manifest_comment(NOW - 5, NOW + DAY))}, {},
         "The release server sent something unreadable. Two manifest signatures carry key id " + a.id + "."},
        {"one key id twice, one of them retired", {good(retired), good(retired)}, {},
         "The release server sent something unreadable. Two manifest signatures carry key id " + retired.id + "."},
    });
}

TEST_F(ManifestSignatures, OnlyExactlyTheSignedBytesAndCommentPass) {
    auto changed_byte = BYTES;
    // Flipping the low bit of byte 5 changes one character of the JSON, which must be enough to
    // fail the signature.
    changed_byte[5] ^= 1;
    // Rewriting the trusted comment after signing keeps a plausible expiry but breaks the
    // signature over the comment, so it fails as a mismatch, not on freshness.
    const auto expiry_edited = altered(good(a), [](SignatureFile& s) {
        s.trusted_comment = manifest_comment(NOW - 100, NOW + 80 * DAY);
    });
    const auto does_not_match = not_ours("the signature does not match the release information");
    check({
        {"one byte of the manifest changed", {good(a)}, {}, does_not_match, CLOCK, changed_byte},
        {"expires: edited", {expiry_edited}, {}, does_not_match},
        {"a signature over the bytes themselves (not prehashed)",
         {signature_text(BYTES, a, manifest_comment(NOW - 100, NOW + DAY), Hashing::legacy)}, {}, does_not_match},
        {"not a signature", {"bm90IGEgc2lnbmF0dXJl"}, {}, not_ours("the signature was unreadable (has 1 of 4 lines)")},
        // The archive's own signature, which signs other bytes, and the
        // archive's kind of comment over these bytes.
        {"an archive's signature", {signature_text("archive bytes", a, test_support::archive_comment())}, {},
         does_not_match},
        {"signed as an archive", {with_comment(a, manifest_comment(NOW - 100, NOW + DAY, "stable", "darwin-x86_64", "archive"))},
         {}, not_ours("it is signed for kind archive, not manifest")},
    });
}

// Each row builds the comment from tab-separated key:value fields. The rows cover a missing,
// repeated or empty field and ignored extras. They also cover the 1-to-19-digit rule for times,
// which rejects a sign and allows leading zeros, and an expiry not later than the signing time.
TEST_F(ManifestSignatures, TheSignedCommentMustHoldEveryFieldOnce) {
    const auto t = std::to_string(NOW - 100), e = std::to_string(NOW + DAY);
    const std::string rest = "\tkind:manifest\tchannel:stable\tplatform:darwin-x86_64";
    const auto fields = [&](const std::string& comment) { return std::vector{with_comment(a, comment)}; };
    check({
        {"no timestamp", fields("expires:" + e + rest), {}, not_ours("its signed comment has no `timestamp`")},
        {"no expires", fields("timestamp:" + t + rest), {}, not_ours("its signed comment has no `expires`")},
        {"no kind", fields("timestamp:" + t + "\texpires:" + e + "\tchannel:stable\tplatform:darwin-x86_64"), {},
         not_ours("its signed comment has no `kind`")},
        {"no channel", fields("timestamp:" + t + "\texpires:" + e + "\tkind:manifest\tplatform:darwin-x86_64"), {},
         not_ours("its signed comment has no `channel`")},
        {"no platform", fields("timestamp:" + t + "\texpires:" + e + "\tkind:manifest\tchannel:stable"), {},
         not_ours("its signed comment has no `platform`")},
        {"expires twice", fields("timestamp:" + t + "\texpires:" + e + rest + "\texpires:" + e), {},
         not_ours("its signed comment names `expires` twice")},
        {"channel empty", fields("timestamp:" + t + "\texpires:" + e + "\tkind:manifest\tchannel:\tplatform:darwin-x86_64"),
         {}, not_ours("its signed comment gives `channel` no value")},
        {"unknown fields and flags are ignored", fields("timestamp:" + t + "\texpires:" + e + rest + "\tfile:x\tnote"), {a},
         ""},
        {"a timestamp that is not digits", fields("timestamp:" + t + "s\texpires:" + e + rest), {},
         not_ours("its signed `timestamp` is not 1 to 19 digits")},
        {"a signed expiry", fields("timestamp:" + t + "\texpires:+" + e + rest), {},
         not_ours("its signed `expires` is not 1 to 19 digits")},
        {"20 digits", fields("timestamp:" + t + "\texpires:10000000000000000000" + rest), {},
         not_ours("its signed `expires` is not 1 to 19 digits")},
        {"19 digits", fields("timestamp:" + t + "\texpires:9999999999999999999" + rest), {a}, ""},
        {"leading zeros", fields("timestamp:000" + t + "\texpires:" + e + rest), {a}, ""},
        {"E equal to T", fields("timestamp:" + t + "\texpires:" + t + rest), {}, not_ours("it expires before it was signed")},
        {"E before T", fields("timestamp:" + e + "\texpires:" + t + rest), {}, not_ours("it expires before it was signed")},
    });
}

// A properly signed manifest for another channel or platform is refused, naming both the signed
// value and the expected one.
TEST_F(ManifestSignatures, MustBeForThisChannelAndPlatform) {
    check({
        {"a beta manifest at the stable address",
         {with_comment(a, manifest_comment(NOW - 100, NOW + DAY, "beta"))}, {},
         not_ours("it is signed for channel beta, not stable")},
        {"an aarch64 manifest at the x86_64 address",
         {with_comment(a, manifest_comment(NOW - 100, NOW + DAY, "stable", "darwin-aarch64"))}, {},
         not_ours("it is signed for platform darwin-aarch64, not darwin-x86_64")},
    });
}

// When every signature is refused, one reason is reported, whatever order the signatures come in.
// An expiry outranks a wrong scope, and a wrong scope outranks a mismatched signature. A mismatch
// outranks a refused key, and a retired key is named ahead of an unknown one.
TEST_F(ManifestSignatures, ReportsTheMostTellingRefusal) {
    const auto expired = with_comment(a, manifest_comment(NOW - 100, NOW - 1));
    const auto beta = with_comment(b, manifest_comment(NOW - 100, NOW + DAY, "beta"));
    // Appending a field to the signed comment after signing turns b's otherwise good signature
    // into a mismatch.
    const auto bad = altered(good(b), [](SignatureFile& s) { s.trusted_comment += "\tx"; });
    const auto expired_text = expired_on("15 January 2027");
    const auto beta_text = not_ours("it is signed for channel beta, not stable");
    const auto bad_text = not_ours("the signature does not match the release information");
    check({
        {"time before scope", {beta, expired}, {}, expired_text},
        {"time before scope, either order", {expired, beta}, {}, expired_text},
        {"scope before a bad signature", {bad, with_comment(a, manifest_comment(NOW - 100, NOW + DAY, "beta"))}, {},
         beta_text},
        {"a bad signature before a retired key", {good(retired), bad}, {}, bad_text},
        {"a retired key before an unknown key", {good(unknown), good(retired)}, {}, key_refused(retired)},
    });
}

}  // namespace
}  // namespace payload
