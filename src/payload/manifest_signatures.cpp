/*
 * Checks the signatures of release information against trusted keys, and accepts the information
 * when at least one signature passes every check. Each text is parsed first: a parse failure is
 * only a refusal, but two signatures carrying one key id fail the whole check at once. Each parsed
 * signature then goes through its key's standing, a prehashed match against the BLAKE2b-512 digest
 * of the signed bytes, the scope in its signed comment, and its freshness. Refusals are ranked by
 * Telling, and when nothing passes, the highest-ranked refusal's message is returned.
 */
#include "payload/manifest_signatures.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>
#include <optional>

#include "engine/product.hpp"
#include "payload/manifest_freshness.hpp"
#include "payload/minisign_check.hpp"
#include "payload/signed_fields.hpp"
#include "platform/calendar_date.hpp"
#include "platform/text.hpp"

namespace payload {
namespace {

using platform::failure;

// Ordered from least to most telling: the most telling refusal is what the
// person at the Mac can act on.
enum class Telling { unknown_key, retired_key, bad_signature, scope, time };

// One signature's reason for refusal, with its rank. The message is what the caller sees if this
// refusal ranks highest.
struct Refusal {
    Telling telling;
    std::string message;
};

// Nineteen decimal digits always fit in 64 bits, so a signed time read under this limit cannot
// overflow.
constexpr std::size_t MOST_TIME_DIGITS = 19;

Refusal not_ours(std::string_view why) {
    return {Telling::bad_signature, fmt::format("The release information did not come from Tessarine. {}", why)};
}

Refusal wrong_scope(std::string_view why) {
    return {Telling::scope, fmt::format("The release information did not come from Tessarine. {}", why)};
}

Refusal key_not_accepted(Telling telling, const KeyId& key_id) {
    return {telling, fmt::format("This copy of {} does not accept the key that signed the release (key {}). "
                                 "Download a new copy of {} and try again.",
                                 engine::SETUP_NAME, key_id_hex(key_id), engine::SETUP_NAME)};
}

struct SignedScope {
    SignedPeriod period;
    std::string kind;
    std::string channel;
    std::string platform;
};

// Fills scope from the signed comment, or returns the first fault found: a repeated or empty
// field, a missing required field, a time that is not a whole number, or an expiry not after
// signing. scope may be partly written when a refusal returns.
std::optional<Refusal> read_signed_scope(std::string_view trusted_comment, SignedScope& scope) {
    static const std::vector<std::string_view> REQUIRED = {"timestamp", "expires", "kind", "channel", "platform"};
    auto fields = read_signed_fields(trusted_comment, REQUIRED);
    if (!fields) {
        const auto& bad = fields.error();
        return not_ours(bad.fault == BadSignedField::Fault::repeated
                            ? fmt::format("its signed comment names `{}` twice", bad.name)
                            : fmt::format("its signed comment gives `{}` no value", bad.name));
    }
    for (auto name : REQUIRED) {
        if (!fields->contains(name)) return not_ours(fmt::format("its signed comment has no `{}`", name));
    }
    // Both times go into the period through pointers, so one loop serves both fields. find cannot
    // miss here, since every required name was checked above.
    for (auto [name, slot] : {std::pair{"timestamp", &scope.period.timestamp}, std::pair{"expires", &scope.period.expires}}) {
        auto seconds = platform::whole_number(fields->find(name)->second, MOST_TIME_DIGITS);
        if (!seconds) return not_ours(fmt::format("its signed `{}` is not 1 to 19 digits", name));
        *slot = *seconds;
    }
    // Equal times are refused too, as a period of zero length.
    if (scope.period.expires <= scope.period.timestamp) return not_ours("it expires before it was signed");
    scope.kind = fields->find("kind")->second;
    scope.channel = fields->find("channel")->second;
    scope.platform = fields->find("platform")->second;
    return std::nullopt;
}

// Compares kind, channel and platform exactly. A mismatch ranks as scope, above a bad signature,
// because the signature itself held.
std::optional<Refusal> check_scope(const SignedScope& signed_scope, const ManifestScope& expected) {
    for (auto [name, value, wanted] : {std::tuple{"kind", &signed_scope.kind, std::string_view("manifest")},
                                       std::tuple{"channel", &signed_scope.channel, std::string_view(expected.channel)},
                                       std::tuple{"platform", &signed_scope.platform,
                                                  std::string_view(expected.platform_key)}}) {
        if (*value != wanted) return wrong_scope(fmt::format("it is signed for {} {}, not {}", name, *value, wanted));
    }
    return std::nullopt;
}

// For example, with a signing time of 0 and an expiry at 200 days, valid_until is 90 days. At day
// 100 the refusal names the day 90 days after signing.
std::optional<Refusal> check_freshness(const SignedPeriod& period, const RunClock& clock) {
    switch (judge_freshness(period, clock.now, clock.build_time)) {
        case Freshness::fresh:
            return std::nullopt;
        case Freshness::expired:
            return Refusal{Telling::time,
                           fmt::format("The release information is out of date: it stopped being valid on {}. "
                                       "Check that this Mac's date and time are right, then try again later.",
                                       platform::format_day(valid_until(period)))};
        case Freshness::clock_wrong:
            break;
    }
    // clock.now is clamped at zero for display, the same clamp judge_freshness applies.
    return Refusal{Telling::time,
                   fmt::format("This Mac's clock seems to be wrong: the release information is dated {}, but this "
                               "Mac says {}. Set the date and time, then try again.",
                               platform::format_day(period.timestamp),
                               platform::format_day(clock.now < 0 ? 0 : static_cast<std::uint64_t>(clock.now)))};
}

// Every check of one signature, in the order minisign's own verification
// takes them; nothing of the comment is read before both signatures hold.
std::optional<Refusal> check_one(const SignatureFile& signature, const Blake2b512& digest, const TrustedKeys& keys,
                                 const ManifestScope& scope, const RunClock& clock, SignedPeriod& period) {
    // Retired ranks above unknown in Telling, so its refusal wins when both occur among the
    // signatures.
    switch (standing_of(keys, signature.key_id)) {
        case KeyStanding::retired:
            return key_not_accepted(Telling::retired_key, signature.key_id);
        case KeyStanding::unknown:
            return key_not_accepted(Telling::unknown_key, signature.key_id);
        case KeyStanding::trusted:
            break;
    }
    // Only the prehashed algorithm is accepted. find_trusted_key is dereferenced unchecked because
    // the key's standing was just found to be trusted.
    if (signature.algorithm != SignatureAlgorithm::prehashed ||
        !signature_matches(signature, digest, *find_trusted_key(keys, signature.key_id))) {
        return not_ours("the signature does not match the release information");
    }
    SignedScope signed_scope;
    if (auto refused = read_signed_scope(signature.trusted_comment, signed_scope)) return refused;
    if (auto refused = check_scope(signed_scope, scope)) return refused;
    // The period is written before freshness is judged, so it is set even for a stale signature.
    // The caller keeps it only for a signature that passes.
    period = signed_scope.period;
    return check_freshness(signed_scope.period, clock);
}

}  // namespace

platform::Result<std::vector<ManifestSigner>> check_manifest_signatures(std::string_view signed_bytes,
                                                               const std::vector<std::string>& signature_texts,
                                                               const TrustedKeys& keys, const ManifestScope& scope,
                                                               const RunClock& clock) {
    // NOTE: sodium_init only fails when the system's random source is missing;
    // verification needs no randomness.
    [[maybe_unused]] const int started = sodium_init();
    // Kept index for index with signature_texts. An empty slot marks a text that did not parse,
    // and the second pass skips it.
    std::vector<std::optional<SignatureFile>> signatures;
    std::optional<Refusal> most_telling;
    // Keeps the first refusal of the highest rank: a later refusal of equal rank does not replace
    // it.
    const auto consider = [&](Refusal refusal) {
        if (!most_telling || refusal.telling > most_telling->telling) most_telling = std::move(refusal);
    };
    std::vector<KeyId> seen;
    for (const auto& text : signature_texts) {
        auto signature = read_signature_text(text);
        if (!signature) {
            consider(not_ours(signature.error().message()));
            signatures.emplace_back();
            continue;
        }
        // A repeated key id ends the whole check at once, even when another signature would pass.
        if (std::find(seen.begin(), seen.end(), signature->key_id) != seen.end()) {
            return failure(fmt::format("The release server sent something unreadable. Two manifest signatures "
                                       "carry key id {}.",
                                       key_id_hex(signature->key_id)));
        }
        seen.push_back(signature->key_id);
        signatures.emplace_back(std::move(*signature));
    }

    // The digest is computed once and shared by every signature.
    const auto digest = blake2b512_of_bytes(signed_bytes);
    std::vector<ManifestSigner> passed;
    for (const auto& signature : signatures) {
        if (!signature) continue;
        SignedPeriod period;
        if (auto refused = check_one(*signature, digest, keys, scope, clock, period)) {
            consider(std::move(*refused));
        } else {
            passed.push_back({signature->key_id, period});
        }
    }
    // Every passing signer is returned, each with the period its comment signed.
    if (!passed.empty()) return passed;
    // Reached only when there were no signature texts at all, since any text either refuses or
    // passes.
    if (!most_telling) return failure(not_ours("it carries no signature").message);
    return failure(std::move(most_telling->message));
}

}  // namespace payload
