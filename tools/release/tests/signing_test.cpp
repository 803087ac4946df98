/*
 * Tests that keys and signatures made by the release signer work with the minisign command-line
 * tool in both directions, and that reading a bad secret-key file fails with a specific message.
 * Before each test, the Signing fixture writes a fresh random file.bin into its scratch folder.
 * The helpers below write a key pair as name.pub and name.key, sign file.bin with our signer, and
 * run minisign -V against a signature. Each interop test makes the key on one side, signs on
 * either side and verifies with the other implementation. sodium_init must succeed before
 * generate_secret_key or randombytes_buf runs, so every test calls it, through SetUp or directly.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include "platform/base64.hpp"
#include "payload/minisign.hpp"
#include "payload/signature.hpp"
#include "release/secret_key.hpp"
#include "release/signer.hpp"
#include "test_folder.hpp"

namespace release {
namespace {

using testing::quoted;
using testing::read_file;
using testing::shell;
using testing::TestFolder;
using testing::write_file;

// verify_archive takes the signature and public key as Base64 of each whole file's text, comment
// lines included, so raw file contents go through this first.
std::string base64_of(std::string_view text) {
    return platform::encode_base64({reinterpret_cast<const unsigned char*>(text.data()), text.size()});
}

// Writes our key pair's files and returns the secret key file's path.
std::filesystem::path write_key_pair(const TestFolder& folder, const std::string& name, const SecretKey& key,
                                     const std::optional<std::string>& password) {
    // A helper that returns a value cannot use ASSERT_TRUE, so a failed format is only recorded,
    // and an empty secret-key file is written in its place.
    auto secret_text = format_secret_key_file(key, password);
    EXPECT_TRUE(secret_text.has_value()) << secret_text.error();
    write_file(folder / (name + ".pub"), payload::format_public_key_file(key.public_key()));
    write_file(folder / (name + ".key"), secret_text.value_or(""));
    return folder / (name + ".key");
}

void expect_minisign_accepts(const TestFolder& folder, const std::string& key_name, const std::string& signature) {
    // -H makes minisign accept only prehashed signatures, so this also checks which signature kind
    // our signer writes.
    auto verified = shell("minisign -V -H -p " + quoted(folder / (key_name + ".pub")) + " -m " +
                          quoted(folder / "file.bin") + " -x " + quoted(folder / signature));
    EXPECT_TRUE(verified.succeeded) << verified.output;
}

void sign_with_ours(const TestFolder& folder, const SecretKey& key, const std::string& signature) {
    // The trusted comment joins its fields with a tab; it must stay on one line, as the SignFile
    // test shows.
    auto signed_file = sign_file(folder / "file.bin", key, "file:file.bin\tversion:2.1.0");
    ASSERT_TRUE(signed_file.has_value()) << signed_file.error();
    write_file(folder / signature, payload::format_signature_file(*signed_file));
}

class Signing : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GE(sodium_init(), 0);
        // 300 × 1024 + 11 = 307,211 random bytes, fresh for each test.
        std::string bytes(300 * 1024 + 11, '\0');
        randombytes_buf(bytes.data(), bytes.size());
        write_file(folder_ / "file.bin", bytes);
    }
    TestFolder folder_;
};

TEST_F(Signing, OurUnencryptedKeySignsForMinisignAndMinisignSignsWithIt) {
    const auto key = generate_secret_key();
    const auto secret_file = write_key_pair(folder_, "ours", key, std::nullopt);

    sign_with_ours(folder_, key, "ours.minisig");
    expect_minisign_accepts(folder_, "ours", "ours.minisig");

    // No password is piped in because the key file was written unencrypted. -t sets the trusted
    // comment that minisign signs.
    auto by_minisign = shell("minisign -S -s " + quoted(secret_file) + " -m " + quoted(folder_ / "file.bin") +
                             " -x " + quoted(folder_ / "theirs.minisig") + " -t 'made by minisign'");
    ASSERT_TRUE(by_minisign.succeeded) << by_minisign.output;
    auto verified = payload::verify_archive(folder_ / "file.bin", base64_of(read_file(folder_ / "theirs.minisig")),
                                            base64_of(read_file(folder_ / "ours.pub")));
    EXPECT_TRUE(verified.has_value()) << verified.error();
}

TEST_F(Signing, ReadsMinisignsUnencryptedKey) {
    // -W makes minisign store the key without a password, so it can be read with std::nullopt.
    auto made = shell("minisign -G -W -p " + quoted(folder_ / "theirs.pub") + " -s " + quoted(folder_ / "theirs.key"));
    ASSERT_TRUE(made.succeeded) << made.output;
    auto key = read_secret_key_file(read_file(folder_ / "theirs.key"), std::nullopt);
    ASSERT_TRUE(key.has_value()) << key.error();
    // The key line; the comment above it may differ in the id's leading zeros.
    EXPECT_EQ(payload::split_lines(payload::format_public_key_file(key->public_key()))[1],
              payload::split_lines(read_file(folder_ / "theirs.pub"))[1]);

    sign_with_ours(folder_, *key, "ours.minisig");
    expect_minisign_accepts(folder_, "theirs", "ours.minisig");
}

// Cheap limits for keys made here; minisign reads the limits from the file.
constexpr ScryptLimits QUICK_SCRYPT = {524288, 16 * 1024 * 1024};

TEST_F(Signing, MinisignUsesOurEncryptedKeyOnlyWithItsPassword) {
    const auto key = generate_secret_key();
    auto secret_text = format_secret_key_file(key, "correct horse", QUICK_SCRYPT);
    ASSERT_TRUE(secret_text.has_value()) << secret_text.error();
    write_file(folder_ / "ours.pub", payload::format_public_key_file(key.public_key()));
    write_file(folder_ / "ours.key", *secret_text);
    // The key line decodes to minisign's secret-key layout: 54 bytes of algorithm, salt and
    // scrypt-limit fields, then the 8-byte key id, so the secret starts at offset 62. Finding it
    // there unchanged would mean the password did nothing.
    const auto stored = platform::decode_base64(payload::split_lines(*secret_text)[1]).value();
    EXPECT_FALSE(std::equal(key.secret.begin(), key.secret.end(), stored.begin() + 62)) << "stored in the clear";

    // The password sits inside single quotes on the command line, so it must not contain a quote
    // itself. printf adds the newline that ends minisign's prompt.
    const auto minisign_sign = [&](const std::string& password) {
        return shell("printf '%s\\n' '" + password + "' | minisign -S -s " + quoted(folder_ / "ours.key") + " -m " +
                     quoted(folder_ / "file.bin") + " -x " + quoted(folder_ / "theirs.minisig"));
    };
    EXPECT_FALSE(minisign_sign("battery staple").succeeded);
    ASSERT_TRUE(minisign_sign("correct horse").succeeded);
    expect_minisign_accepts(folder_, "ours", "theirs.minisig");

    // Differs from the right password only in the case of its first letter.
    auto wrong = read_secret_key_file(*secret_text, "Correct horse");
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(wrong.error(), "wrong password for the secret key");
    auto right = read_secret_key_file(*secret_text, "correct horse");
    ASSERT_TRUE(right.has_value()) << right.error();
    EXPECT_EQ(right->secret, key.secret);
    EXPECT_EQ(right->key_id, key.key_id);
}

// minisign derives with 1 GiB of memory: two derivations, slow on a busy machine.
TEST_F(Signing, ReadsMinisignsEncryptedKey) {
    auto made = shell("printf 'tr0ub4dor\\ntr0ub4dor\\n' | minisign -G -p " + quoted(folder_ / "theirs.pub") +
                      " -s " + quoted(folder_ / "theirs.key"));
    ASSERT_TRUE(made.succeeded) << made.output;
    const auto their_file = read_file(folder_ / "theirs.key");
    ASSERT_EQ(secret_key_is_encrypted(their_file), true);

    auto theirs = read_secret_key_file(their_file, "tr0ub4dor");
    ASSERT_TRUE(theirs.has_value()) << theirs.error();
    sign_with_ours(folder_, *theirs, "ours.minisig");
    expect_minisign_accepts(folder_, "theirs", "ours.minisig");
}

TEST(ReadSecretKeyFile, ExplainsWhatIsWrong) {
    ASSERT_GE(sodium_init(), 0);
    // lines[0] is the untrusted comment and lines[1] the Base64 key. Each case below rebuilds the
    // file around changed key bytes.
    const auto good = format_secret_key_file(generate_secret_key(), std::nullopt).value();
    const auto lines = payload::split_lines(good);
    auto bytes = platform::decode_base64(lines[1]).value();

    auto tampered = bytes;
    tampered[60] ^= 1;  // inside the secret key, so the checksum no longer fits
    auto relabelled = bytes;
    // Bytes 2 and 3 name the key derivation; setting them to "Sc" claims scrypt encryption on a
    // key that has none.
    relabelled[2] = 'X';
    auto sealed = bytes;
    sealed[2] = 'S';
    sealed[3] = 'c';

    struct Case {
        const char* name;
        std::string file;
        std::string error;
    };
    // A public key file decodes to 42 bytes (2 algorithm, 8 id, 32 key) against 158 for a secret
    // key. In "RW*=", '*' is the third character, hence offset 2.
    const Case cases[] = {
        {"not a key file", "hello\n", "not a minisign secret-key file"},
        {"public key file", payload::format_public_key_file({}),
         "secret key holds 42 bytes, expected 158"},
        {"key line not Base64", std::string(lines[0]) + "\nRW*=\n",
         "secret key: invalid Base64 character at offset 2"},
        {"changed secret key", std::string(lines[0]) + "\n" + platform::encode_base64(tampered) + "\n",
         "the secret key's checksum is wrong"},
        {"unknown key derivation", std::string(lines[0]) + "\n" + platform::encode_base64(relabelled) + "\n",
         "secret key uses an unknown key derivation"},
        {"encrypted, no password", std::string(lines[0]) + "\n" + platform::encode_base64(sealed) + "\n",
         "the secret key is encrypted and no password was given"},
    };
    for (const auto& c : cases) {
        // Every case is read without a password, so the "Sc" case stops at the missing password
        // before any derivation runs.
        auto key = read_secret_key_file(c.file, std::nullopt);
        ASSERT_FALSE(key.has_value()) << c.name;
        EXPECT_EQ(key.error(), c.error) << c.name;
    }
}

TEST(SignFile, RefusesATrustedCommentOfMoreThanOneLine) {
    ASSERT_GE(sodium_init(), 0);
    TestFolder folder;
    write_file(folder / "file.bin", "x");
    // A newline inside the trusted comment is refused before any signature is made.
    auto signature = sign_file(folder / "file.bin", generate_secret_key(), "two\nlines");
    ASSERT_FALSE(signature.has_value());
    EXPECT_EQ(signature.error(), "the trusted comment must be one line");
}

}  // namespace
}  // namespace release
