/*
 * Tests the pieces that check a downloaded archive: Base64 decoding and encoding, UTF-8 checking,
 * and minisign signature verification. A fixture runs the minisign tool once per suite to make two
 * key pairs and three signatures of a pseudo-random archive in a private temporary folder. Tests
 * then feed verify_archive the Base64 text of whole key and signature files, often with one line
 * altered, and compare the exact error strings. Further tests cover the digest an open archive
 * remembers between checks, the refusal codes of check_release, and whether the key and signature
 * writers reproduce minisign's own files byte for byte.
 */
#include "payload/signature.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>

#include "payload/file_digest.hpp"
#include "payload/minisign.hpp"
#include "payload/release_check.hpp"
#include "platform/base64.hpp"
#include "platform/process.hpp"
#include "platform/utf8.hpp"
#include "support/scratch.hpp"

namespace payload {
namespace {

namespace fs = std::filesystem;
using platform::check_utf8;
using platform::decode_base64;
using platform::encode_base64;

// The fixture needs the minisign tool at this path; run_minisign fails the test whenever the tool
// cannot run or exits unsuccessfully.
constexpr const char* MINISIGN = "/usr/bin/minisign";
// The single error verify_archive gives for every signature that parses but does not verify: wrong
// key, changed file, changed trusted comment, or tampered key id or algorithm. Comparing against
// it keeps a case from passing because it failed for some other reason.
constexpr const char* NO_MATCH = "the signature does not match the file";

// Reads in binary mode so that CR and NUL bytes reach the parsers unchanged.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const fs::path& path, std::string_view bytes) {
    // The temporary stream is closed and flushed at the end of this statement, so the file is
    // complete before the next line reads or opens it.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// verify_archive takes keys and signatures as Base64 text of whole files, so tests convert between
// a file's text and that form with these two helpers.
std::string base64_of(std::string_view text) {
    return encode_base64({reinterpret_cast<const unsigned char*>(text.data()), text.size()});
}

// A decode failure is recorded as a test failure and yields an empty string, so the caller's
// comparison fails as well instead of reading a missing value.
std::string text_of(std::string_view base64) {
    auto bytes = decode_base64(base64);
    EXPECT_TRUE(bytes.has_value()) << bytes.error();
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// A failed ASSERT here returns only from this helper; the caller goes on, but the test or suite
// setup is already marked failed.
void run_minisign(const std::vector<std::string>& arguments) {
    auto run = platform::run_and_capture(MINISIGN, arguments);
    ASSERT_TRUE(run.has_value()) << run.error();
    // minisign's output is shown to explain why it failed.
    ASSERT_TRUE(run->status.succeeded()) << "minisign failed: " << run->standard_output;
}

// ---------------------------------------------------------------- Base64

TEST(DecodeBase64, AcceptsOnlyCanonicalStandardBase64) {
    struct Case {
        const char* input;
        // Null exactly when the input must be refused; `error` is then the whole expected message.
        const char* decoded;  // nullptr: must fail with `error`
        const char* error;
    };
    // Canonical means padding only at the end, zero unused trailing bits and the standard
    // alphabet: "QR==" and "QUJ=" differ from the accepted "QQ==" and "QUI=" only in a last
    // character whose unused bits are set. Characters are checked before length: "QUJDRA==\n" has
    // length 9, yet the newline at offset 8 is what gets reported. Spaces and newlines are never
    // skipped.
    const Case cases[] = {
        {"", "", nullptr},
        {"QQ==", "A", nullptr},
        {"QUI=", "AB", nullptr},
        {"QUJD", "ABC", nullptr},
        {"Pz8+", "?\?>", nullptr},
        {"QR==", nullptr, "non-canonical Base64 (misplaced padding or non-zero trailing bits)"},
        {"QUJ=", nullptr, "non-canonical Base64 (misplaced padding or non-zero trailing bits)"},
        {"QQ=A", nullptr, "non-canonical Base64 (misplaced padding or non-zero trailing bits)"},
        {"Q===", nullptr, "non-canonical Base64 (misplaced padding or non-zero trailing bits)"},
        {"====", nullptr, "non-canonical Base64 (misplaced padding or non-zero trailing bits)"},
        {"QUJD====", nullptr, "non-canonical Base64 (misplaced padding or non-zero trailing bits)"},
        {"QQ", nullptr, "Base64 length 2 is not a multiple of 4"},
        {"QQ=", nullptr, "Base64 length 3 is not a multiple of 4"},
        {"QUJDRA==\n", nullptr, "invalid Base64 character at offset 8"},
        {"QU\nJD", nullptr, "invalid Base64 character at offset 2"},
        {"QUJDR", nullptr, "Base64 length 5 is not a multiple of 4"},
        {"QU JDRA=", nullptr, "invalid Base64 character at offset 2"},
        {"QU\nDRA==", nullptr, "invalid Base64 character at offset 2"},
        {"Pz8-", nullptr, "invalid Base64 character at offset 3"},  // URL-safe alphabet
        {"Pz8_", nullptr, "invalid Base64 character at offset 3"},
    };
    for (const auto& c : cases) {
        auto bytes = decode_base64(c.input);
        // A non-null decoded marks an expected success; ASSERT stops at the first case whose
        // outcome kind is wrong, before value() or error() is read from the wrong side.
        if (c.decoded) {
            ASSERT_TRUE(bytes.has_value()) << c.input << ": " << bytes.error();
            EXPECT_EQ(std::string(bytes->begin(), bytes->end()), c.decoded) << c.input;
        } else {
            ASSERT_FALSE(bytes.has_value()) << c.input;
            // Messages are compared word for word because callers embed them in their own errors,
            // as in "the signature was unreadable (...)" below.
            EXPECT_EQ(bytes.error(), c.error) << c.input;
        }
    }
}

TEST(EncodeBase64, RoundTripsEveryLengthModuloThree) {
    const std::string text = "\x00\xff\x10 minisign";
    // Each prefix of `text` is encoded, checked to be a multiple of four characters long, which
    // the decoder requires, and decoded back to the same bytes.
    for (std::size_t length = 0; length <= text.size(); ++length) {
        const auto encoded = base64_of(text.substr(0, length));
        EXPECT_EQ(encoded.size() % 4, 0u);
        EXPECT_EQ(text_of(encoded), text.substr(0, length));
    }
}

// ---------------------------------------------------------------- UTF-8

TEST(CheckUtf8, RefusesMalformedSequences) {
    struct Case {
        std::string bytes;
        // Null for well-formed input; otherwise the exact message with the offset where the
        // offending sequence begins.
        const char* error;  // nullptr: well-formed
    };
    // The offset is that of the lead byte: "x\xE2\x80" is cut off at the end, yet byte 1 is
    // reported, not 3. The refused cases cover a lone continuation byte, 0xFF, overlong forms, an
    // encoded surrogate and a code point above U+10FFFF.
    const Case cases[] = {
        {"plain ascii", nullptr},
        {"middle \xC2\xB7 dot, em \xE2\x80\x94 dash, \xE2\x9C\x93", nullptr},
        {"\xF0\x9F\x93\xB7 camera", nullptr},
        {"\xF4\x8F\xBF\xBF", nullptr},          // U+10FFFF
        {"ab\xFF", "not valid UTF-8 at byte 2"},
        {"\xC0\xAF", "not valid UTF-8 at byte 0"},  // overlong "/"
        {"\xE0\x80\xAF", "not valid UTF-8 at byte 0"},
        {"\xED\xA0\x80", "not valid UTF-8 at byte 0"},  // surrogate
        {"\xF4\x90\x80\x80", "not valid UTF-8 at byte 0"},  // above U+10FFFF
        {"x\xE2\x80", "not valid UTF-8 at byte 1"},  // truncated
        {"\x80", "not valid UTF-8 at byte 0"},
    };
    for (const auto& c : cases) {
        auto result = check_utf8({reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size()});
        if (c.error) {
            ASSERT_FALSE(result.has_value()) << c.bytes;
            EXPECT_EQ(result.error(), c.error);
        } else {
            EXPECT_TRUE(result.has_value()) << c.bytes << ": " << result.error();
        }
    }
}

// ---------------------------------------------------------------- verification

// Keys and signatures come from Debian's minisign, made once for the suite in
// a folder under TMPDIR.
class VerifyArchive : public ::testing::Test {
protected:
    // Runs once before all VerifyArchive tests. It makes "good", a default signature by the
    // release key whose trusted comment names file and version, then "legacy" by the same key with
    // -l, then "other" by the second key.
    static void SetUpTestSuite() {
        std::string pattern = (fs::temp_directory_path() / "signature-test-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in `pattern` in place and creates the folder, so folder_
        // takes the final name.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;

        // Not a multiple of the hashing chunk, so the last read is a short one.
        std::mt19937 random(42);
        std::string bytes(700 * 1024 + 7, '\0');
        for (auto& byte : bytes) byte = static_cast<char>(random());
        write_file(archive(), bytes);

        make_key_pair("release");
        make_key_pair("other");
        // -t sets the trusted comment; check_release later finds version 2.1.0 in it.
        run_minisign({"-S", "-s", path("release.key"), "-m", archive(), "-x", path("good.minisig"), "-t",
                      "file:studio-2.1.0.tar.gz\tversion:2.1.0"});
        // The tests expect this -l signature to be refused with NO_MATCH even though it is by the
        // right key.
        run_minisign({"-S", "-l", "-s", path("release.key"), "-m", archive(), "-x", path("legacy.minisig")});
        run_minisign({"-S", "-s", path("other.key"), "-m", archive(), "-x", path("other.minisig")});
    }

    static void TearDownTestSuite() {
        // The error_code overload keeps a failed cleanup from throwing out of teardown.
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    static void make_key_pair(const std::string& name) {
        // -W makes minisign write the secret key without asking for a password, so key generation
        // needs no input.
        run_minisign({"-G", "-W", "-p", path(name + ".pub"), "-s", path(name + ".key")});
    }

    static std::string path(const std::string& name) { return (folder_ / name).string(); }
    static std::string archive() { return path("studio-2.1.0.tar.gz"); }
    // Each call reads the file again; the result is the Base64 text of the whole .pub or .minisig
    // file.
    static std::string key_text(const std::string& name) { return base64_of(read_file(path(name + ".pub"))); }
    static std::string signature_text(const std::string& name) { return base64_of(read_file(path(name + ".minisig"))); }

    // Shared by every test in the suite: set in SetUpTestSuite and removed with its contents in
    // TearDownTestSuite.
    static fs::path folder_;
};

fs::path VerifyArchive::folder_;

// The good signature file with one line replaced, as Base64 again.
std::string with_line(const std::string& signature_file, std::size_t index, const std::string& line) {
    // For a signature file, index 0 is the untrusted comment, 1 the signature, 2 the trusted
    // comment and 3 the global signature, as the unreadable-signature cases show. Lines are
    // rejoined with '\n' between them.
    auto lines = split_lines(signature_file);
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        text += i == index ? std::string_view(line) : lines[i];
        if (i + 1 < lines.size()) text += '\n';
    }
    return base64_of(text);
}

// The signature line's bytes after `edit`, as a line of the file.
template <class Edit>
std::string edited_signature_line(const std::string& signature_file, Edit edit) {
    // The signature line's bytes are edited and encoded again, so a tampered field still gives
    // valid Base64 of the right length, and only verification can refuse it.
    auto bytes = decode_base64(split_lines(signature_file)[1]);
    EXPECT_TRUE(bytes.has_value());
    edit(*bytes);
    return encode_base64(*bytes);
}

TEST_F(VerifyArchive, AcceptsOnlyAPrehashedSignatureByTheBuiltInKeyOverThisFile) {
    const auto good = read_file(path("good.minisig"));
    const auto legacy = read_file(path("legacy.minisig"));
    const auto other = read_file(path("other.minisig"));
    const auto release_key = key_text("release");

    std::string inner_break = signature_text("good");
    // A newline at offset 40 inside the Base64 must be refused at that offset, while whitespace
    // around the Base64 is accepted.
    inner_break.insert(40, "\n");
    std::string crlf;
    // Every LF inside the decoded file becomes CRLF; the file must still verify.
    for (char c : good) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);

    std::string changed = read_file(archive());
    // One flipped bit at offset 1000 keeps the size the same but must break the match.
    changed[1000] ^= 1;
    write_file(path("changed.tar.gz"), changed);
    // A folder at the archive path makes reading it fail with "Is a directory".
    fs::create_directory(path("a-folder"));

    struct Case {
        const char* name;
        std::string file;
        std::string signature;
        std::string error;  // empty: verifies
    };
    // The tampered cases must give NO_MATCH rather than a parse error. The key id and algorithm
    // fields therefore count as part of verification, not as format checks.
    const Case cases[] = {
        {"good", archive(), signature_text("good"), ""},
        {"surrounding whitespace", archive(), "\n \t" + signature_text("good") + "\r\n\n ", ""},
        {"CRLF line endings inside the file", archive(), base64_of(crlf), ""},
        {"line break inside the Base64", archive(), inner_break,
         "the signature was unreadable (invalid Base64 character at offset 40)"},
        {"legacy signature by the right key", archive(), signature_text("legacy"), NO_MATCH},
        {"signature by another key", archive(), signature_text("other"), NO_MATCH},
        {"changed archive", path("changed.tar.gz"), signature_text("good"), NO_MATCH},
        {"changed trusted comment", archive(),
         with_line(good, 2, "trusted comment: file:studio-2.1.0.tar.gz\tversion:2.1.1"), NO_MATCH},
        {"another key's signature carrying our key id", archive(),
         with_line(other, 1,
                   edited_signature_line(other,
                                         [&](auto& bytes) {
                                             // Copies the eight bytes from offset 2 of our good
                                             // signature line over the same place in the other
                                             // key's signature. Only those bytes then match ours,
                                             // while the signature itself is still the other
                                             // key's.
                                             auto ours = decode_base64(split_lines(good)[1]);
                                             std::copy_n(ours->begin() + 2, 8, bytes.begin() + 2);
                                         })),
         NO_MATCH},
        {"good signature with a different key id", archive(),
         with_line(good, 1, edited_signature_line(good, [](auto& bytes) { bytes[2] ^= 1; })), NO_MATCH},
        // Only the algorithm check stands between this one and success.
        {"prehashed signature relabelled as legacy", archive(),
         with_line(good, 1, edited_signature_line(good, [](auto& bytes) { bytes[1] = 'd'; })), NO_MATCH},
        {"legacy signature relabelled as prehashed", archive(),
         with_line(legacy, 1, edited_signature_line(legacy, [](auto& bytes) { bytes[1] = 'D'; })), NO_MATCH},
        {"missing archive", path("gone.tar.gz"), signature_text("good"),
         "could not re-read the download (No such file or directory)"},
        {"folder in place of the archive", path("a-folder"), signature_text("good"),
         "could not re-read the download (Is a directory)"},
        {"missing archive with a legacy signature", path("gone.tar.gz"), signature_text("legacy"),
         "could not re-read the download (No such file or directory)"},
    };
    for (const auto& c : cases) {
        // An empty expected error means the case must verify.
        auto result = verify_archive(c.file, c.signature, release_key);
        if (c.error.empty()) {
            EXPECT_TRUE(result.has_value()) << c.name << ": " << result.error();
        } else {
            ASSERT_FALSE(result.has_value()) << c.name;
            EXPECT_EQ(result.error(), c.error) << c.name;
        }
    }
}

// Every case uses the genuine archive and the release key, so the signature text is the only thing
// that can fail; each detail is wrapped as "the signature was unreadable (...)".
TEST_F(VerifyArchive, DescribesWhyTheSignatureIsUnreadable) {
    const auto good = read_file(path("good.minisig"));
    const auto lines = split_lines(good);
    const std::string prefix = "the signature was unreadable (";
    struct Case {
        const char* name;
        std::string signature;
        std::string detail;
    };
    // "not base64!" fails at offset 3, the space. Byte 19 is the first byte after "untrusted
    // comment: ", which is 19 characters long. An empty signature counts as one line of four.
    // "trusted comment:x" is refused, so the expected prefix includes the space. Lines after the
    // fourth are refused as text after the global signature.
    const Case cases[] = {
        {"not Base64", "not base64!", "invalid Base64 character at offset 3"},
        {"not UTF-8", base64_of("untrusted comment: \xff\n"), "not valid UTF-8 at byte 19"},
        {"empty", "", "has 1 of 4 lines"},
        {"three lines", base64_of(std::string(lines[0]) + "\n" + std::string(lines[1]) + "\n" + std::string(lines[2])),
         "has 3 of 4 lines"},
        {"no untrusted comment", with_line(good, 0, "comment: x"), "no untrusted comment line"},
        {"signature line not Base64", with_line(good, 1, "RUQ*"), "signature: invalid Base64 character at offset 3"},
        {"signature line empty", with_line(good, 1, ""), "signature holds 0 bytes, expected 74"},
        {"signature too short", with_line(good, 1, "RUTI"), "signature holds 3 bytes, expected 74"},
        {"unknown algorithm", with_line(good, 1, edited_signature_line(good, [](auto& bytes) { bytes[1] = 'x'; })),
         "unknown signature algorithm 0x4578"},
        {"no trusted comment", with_line(good, 2, "trusted comment:x"), "no trusted comment line"},
        {"global signature short", with_line(good, 3, "QUJD"), "global signature holds 3 bytes, expected 64"},
        {"text after the global signature", base64_of(good + "\nmore\n"), "text after the global signature"},
    };
    for (const auto& c : cases) {
        auto result = verify_archive(archive(), c.signature, key_text("release"));
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error(), prefix + c.detail + ")") << c.name;
    }
}

TEST_F(VerifyArchive, RefusesABadBuiltInKeyBeforeLookingAtSignatureOrFile) {
    const auto key_file = read_file(path("release.pub"));
    const auto key_line = std::string(split_lines(key_file)[1]);
    struct Case {
        const char* name;
        std::string key;
        std::string error;
    };
    // Replacing the first character with "#" fails at offset 0. A file with only blank lines after
    // the comment, or an empty key, gives the bare message with no detail. The first 52 Base64
    // characters decode to 39 bytes. Swapping the first three characters is reported as an unknown
    // algorithm, not as a length error.
    const Case cases[] = {
        {"not Base64", "#" + key_text("release").substr(1), "bad built-in key (invalid Base64 character at offset 0)"},
        {"not UTF-8", base64_of("untrusted comment: \xc3\x28\n"), "bad built-in key (not valid UTF-8 at byte 19)"},
        {"no key line", base64_of("untrusted comment: minisign public key\n  \n\r\n"), "bad built-in key"},
        {"empty", "", "bad built-in key"},
        {"key line not Base64", base64_of("untrusted comment: x\nRWQ not a key\n"),
         "bad built-in key (public key: invalid Base64 character at offset 3)"},
        {"key line too short", base64_of("untrusted comment: x\n" + key_line.substr(0, 52) + "\n"),
         "bad built-in key (public key holds 39 bytes, expected 42)"},
        {"key line with another algorithm", base64_of("untrusted comment: x\nRUQ" + key_line.substr(3) + "\n"),
         "bad built-in key (unknown key algorithm 0x4544)"},
    };
    for (const auto& c : cases) {
        // A missing file and an unreadable signature must not be what gets reported.
        auto result = verify_archive(path("gone.tar.gz"), "???", c.key);
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error(), c.error) << c.name;
    }
}

// A fresh download brings the digest it took while writing the file: that is
// what the signature is checked against while the file is as it was written,
// and the file is read again once it is not.
TEST_F(VerifyArchive, ChecksTheDigestTakenWhileWritingUntilTheFileChanges) {
    const auto genuine = read_file(archive());
    const auto genuine_digest = blake2b512_of_file(archive());
    ASSERT_TRUE(genuine_digest.has_value()) << genuine_digest.error();
    auto flipped = genuine;
    flipped[1000] ^= 1;
    // Differs from the genuine digest in one bit, so it stands for a digest of other bytes.
    Blake2b512 other_digest = *genuine_digest;
    other_digest[0] ^= 1;

    const auto file = path("written.tar.gz");
    struct Case {
        const char* name;
        std::string written;           // the file's bytes when the digest is remembered
        Blake2b512 remembered;
        std::optional<std::string> afterwards;  // the file's bytes changed to these, in place
        std::string error;             // empty: verifies
    };
    // In the second case the file is genuine but the remembered digest is wrong, and NO_MATCH
    // shows the remembered digest is used without re-reading. In the third, the file is rewritten
    // to genuine bytes after opening, and it verifies, so the change was noticed and the file read
    // again. The last case also shrinks the file and still verifies.
    const Case cases[] = {
        {"the digest of the bytes written", genuine, *genuine_digest, std::nullopt, ""},
        // The genuine bytes are not read again: the remembered digest decides.
        {"a digest of other bytes, file untouched", genuine, other_digest, std::nullopt, NO_MATCH},
        {"a byte changed back in place since", flipped, other_digest, genuine, ""},
        {"a byte changed in place since", genuine, *genuine_digest, flipped, NO_MATCH},
        {"cut short since", genuine + "extra", other_digest, genuine, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(file, c.written);
        auto opened = open_archive(AT_FDCWD, file);
        ASSERT_TRUE(opened.has_value()) << opened.error();
        // Stands for the digest a download takes while writing, attached to this open archive.
        opened->remember_written_digest(c.remembered);
        if (c.afterwards) {
            // Waits so that the rewrite below leaves a change time different from the one the file
            // had when opened.
            test_support::await_next_change_time(file);
            int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            // pwrite at offset 0 and ftruncate change the same file in place through a second
            // descriptor; the truncate drops the extra bytes in the cut-short case.
            ASSERT_EQ(::pwrite(fd, c.afterwards->data(), c.afterwards->size(), 0),
                      static_cast<ssize_t>(c.afterwards->size()));
            ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(c.afterwards->size())), 0);
            ::close(fd);
        }
        auto result = verify_archive(*opened, signature_text("good"), key_text("release"));
        if (c.error.empty()) {
            EXPECT_TRUE(result.has_value()) << result.error();
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), c.error);
        }
    }
}

// A kept archive is checked for reuse and then again by the verify step: the
// first check reads the file and remembers its digest, so that the second,
// of the unchanged file, does not read it all again.
TEST_F(VerifyArchive, AnOpenArchiveIsReadOnceWhileItIsUnchanged) {
    // A freshly opened archive has no remembered digest; a successful verify stores the one it
    // computed, equal to a fresh digest of the file, for a later check of the unchanged file.
    auto opened = open_archive(AT_FDCWD, archive());
    ASSERT_TRUE(opened.has_value()) << opened.error();
    ASSERT_FALSE(opened->written_digest().has_value());
    auto result = verify_archive(*opened, signature_text("good"), key_text("release"));
    ASSERT_TRUE(result.has_value()) << result.error();
    auto remembered = opened->written_digest();
    ASSERT_TRUE(remembered.has_value());
    EXPECT_EQ(*remembered, *blake2b512_of_file(archive()));
}

// The pipeline, the reuse of a kept archive and the release tool word a
// refusal by the check that made it, and read that from the code.
TEST_F(VerifyArchive, TheReleaseCheckSaysWhichCheckRefused) {
    // Each case is checked both by path and through an open archive, and both must give the same
    // code and message.
    struct Case {
        const char* name;
        std::string signature;
        ReleaseIdentity release;
        std::optional<ReleaseRefusal> refusal;
        std::string message;
    };
    // The good signature's trusted comment names 2.1.0, so asking for 2.0.0 is refused as
    // `binding` with both versions in the message, while the other key's signature is refused as
    // `signature` with NO_MATCH.
    const Case cases[] = {
        {"signed by the key, for this release", "good", {"2.1.0", "darwin-aarch64", "stable"}, std::nullopt, ""},
        {"signed by the key, for another version", "good", {"2.0.0", "darwin-aarch64", "stable"}, ReleaseRefusal::binding,
         "signed for version 2.1.0, not 2.0.0"},
        {"signed by another key", "other", {"2.1.0", "darwin-aarch64", "stable"}, ReleaseRefusal::signature, NO_MATCH},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto by_path = check_release(archive(), signature_text(c.signature), key_text("release"), c.release);
        auto opened = open_archive(AT_FDCWD, archive());
        ASSERT_TRUE(opened.has_value()) << opened.error();
        auto by_file = check_release(*opened, signature_text(c.signature), key_text("release"), c.release);
        for (const auto& result : {by_path, by_file}) {
            if (!c.refusal) {
                EXPECT_TRUE(result.has_value()) << result.error();
                continue;
            }
            ASSERT_FALSE(result.has_value());
            // The code says which check refused; the message is compared as a whole.
            EXPECT_EQ(result.error().code(), *c.refusal);
            EXPECT_EQ(result.error(), c.message);
        }
    }
}

// The key file has a leading CRLF, two comment lines, a blank line and spaces with CR around the
// key line, and the Base64 itself is surrounded by whitespace; all of this must be skipped.
TEST_F(VerifyArchive, ReadsTheKeyLineAfterCommentsBlankLinesAndSurroundingSpace) {
    const auto key_line = std::string(split_lines(read_file(path("release.pub")))[1]);
    const std::string key_file = "\r\nuntrusted comment: one\n\nuntrusted comment: two\r\n   " + key_line + " \r\n";
    auto result = verify_archive(archive(), signature_text("good"), "  \n" + base64_of(key_file) + "\n");
    EXPECT_TRUE(result.has_value()) << result.error();
}

// A failing and then a succeeding verification must leave the archive's bytes and modification
// time unchanged, so neither attempt writes to it.
TEST_F(VerifyArchive, ChangesNothingOnDisk) {
    const auto before = read_file(archive());
    const auto modified = fs::last_write_time(archive());
    ASSERT_FALSE(verify_archive(archive(), signature_text("other"), key_text("release")).has_value());
    ASSERT_TRUE(verify_archive(archive(), signature_text("good"), key_text("release")).has_value());
    EXPECT_EQ(read_file(archive()), before);
    EXPECT_EQ(fs::last_write_time(archive()), modified);
}

// ---------------------------------------------------------------- our writers against minisign's files

TEST_F(VerifyArchive, WritesTheFilesMinisignWrites) {
    // The key line byte for byte; the comment names the same id, padded to 16 digits.
    const auto key_file = read_file(path("release.pub"));
    // The key line is found in minisign's file, parsed and written again; the result must match
    // minisign's line byte for byte.
    auto key = parse_public_key_line(*find_public_key_line(key_file));
    ASSERT_TRUE(key.has_value()) << key.error();
    const auto written = format_public_key_file(*key);
    EXPECT_EQ(split_lines(written)[1], split_lines(key_file)[1]);
    std::string their_id(split_lines(key_file)[0].substr(std::string_view("untrusted comment: minisign public key ").size()));
    EXPECT_EQ(split_lines(written)[0], "untrusted comment: minisign public key " +
                                           std::string(16 - their_id.size(), '0') + their_id);
    EXPECT_EQ(written.size(), 113u);  // 152 characters of Base64
    // The id is printed last byte first, in uppercase and padded to 16 digits: {0x01, 0xAB, 0, …}
    // gives "000000000000AB01".
    EXPECT_EQ(key_id_hex({0x01, 0xAB, 0, 0, 0, 0, 0, 0}), "000000000000AB01");

    // Both the default and the -l signature files must parse and format back to minisign's exact
    // bytes, comments included.
    for (const char* name : {"good", "legacy"}) {
        const auto signature_file = read_file(path(std::string(name) + ".minisig"));
        auto signature = parse_signature_file(signature_file);
        ASSERT_TRUE(signature.has_value()) << signature.error();
        EXPECT_EQ(format_signature_file(*signature), signature_file) << name;
    }
}

}  // namespace
}  // namespace payload
