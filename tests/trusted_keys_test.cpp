/*
 * Tests load_trusted_keys, which builds a key set from public key texts and a list of retired key
 * ids, and the two lookups on that set. standing_of sorts any id as trusted, retired or unknown,
 * while find_trusted_key returns a key only for a trusted id. Each refused list must give its
 * error text word for word.
 */
#include "payload/trusted_keys.hpp"

#include <gtest/gtest.h>

#include <cctype>

#include "support/signed_release.hpp"

namespace payload {
namespace {

using test_support::test_key;

TEST(TrustedKeys, KnowsEachKeyByItsId) {
    const auto release = test_key("release"), second = test_key("second"), retired = test_key("retired"),
               unknown = test_key("unknown");
    // The retired key is named by id alone; its public text is never loaded.
    auto keys = load_trusted_keys({release.public_text, second.public_text}, {retired.id});
    ASSERT_TRUE(keys) << keys.error();
    EXPECT_EQ(standing_of(*keys, release.secret.key_id), KeyStanding::trusted);
    EXPECT_EQ(standing_of(*keys, second.secret.key_id), KeyStanding::trusted);
    EXPECT_EQ(standing_of(*keys, retired.secret.key_id), KeyStanding::retired);
    EXPECT_EQ(standing_of(*keys, unknown.secret.key_id), KeyStanding::unknown);
    // Asserted first so the next line may dereference the result.
    ASSERT_NE(find_trusted_key(*keys, second.secret.key_id), nullptr);
    EXPECT_EQ(find_trusted_key(*keys, second.secret.key_id)->key, second.secret.public_key().key);
    // A retired id has a standing but no key to find.
    EXPECT_EQ(find_trusted_key(*keys, retired.secret.key_id), nullptr);
}

TEST(TrustedKeys, RefusesAListItCouldNotUse) {
    const auto release = test_key("release"), second = test_key("second");
    std::string lower_id = release.id;
    // Same id in lower case, to show that case does not keep it apart from the trusted one.
    for (auto& c : lower_id) c = static_cast<char>(std::tolower(c));
    // Cases cover an empty trust list, a duplicate on either list, an id on both lists, retired
    // ids of the wrong length, with a non-hex digit or empty, and key texts that fail to decode or
    // decode to no key.
    const struct {
        std::vector<std::string> keys;
        std::vector<std::string> retired;
        std::string error;
    } cases[] = {
        {{}, {}, "no public key is trusted"},
        {{release.public_text, release.public_text}, {}, "key " + release.id + " is trusted twice"},
        {{release.public_text}, {second.id, second.id}, "key " + second.id + " is retired twice"},
        {{release.public_text, second.public_text}, {release.id}, "key " + release.id + " is both trusted and retired"},
        // Ids are numbers: case does not make another id.
        {{release.public_text}, {lower_id}, "key " + release.id + " is both trusted and retired"},
        {{release.public_text}, {"12345678901234567"}, "\"12345678901234567\" is not a key id (16 hex digits)"},
        {{release.public_text}, {"G000000000000000"}, "\"G000000000000000\" is not a key id (16 hex digits)"},
        {{release.public_text}, {""}, "\"\" is not a key id (16 hex digits)"},
        {{"not base64!"}, {}, "bad built-in key (invalid Base64 character at offset 3)"},
        {{test_support::base64_of("untrusted comment: nothing else\n")}, {}, "bad built-in key"},
    };
    for (const auto& c : cases) {
        // Every case must fail, and with exactly its own message.
        auto keys = load_trusted_keys(c.keys, c.retired);
        ASSERT_FALSE(keys) << c.error;
        EXPECT_EQ(keys.error(), c.error);
    }
}

}  // namespace
}  // namespace payload
