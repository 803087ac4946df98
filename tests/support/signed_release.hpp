#pragma once

#include <sodium.h>

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "payload/minisign.hpp"
#include "payload/minisign_check.hpp"
#include "platform/calendar_date.hpp"
#include "platform/wall_clock.hpp"
#include "release/secret_key.hpp"
#include "release/signer.hpp"
#include "support/release_fixture.hpp"
#include "support/release_server.hpp"
#include "support/scratch.hpp"

// Signed release information for tests: the fixtures' key pairs (release
// and second are trusted by the signed test program, retired is refused by
// name, unknown is known to nobody), signatures made with any comment, and
// latest.json with its signed envelope.
namespace test_support {

struct TestKey {
    release::SecretKey secret;
    std::string public_text;  // as the program is built with it
    std::string id;           // as minisign prints it
};

inline TestKey test_key(const std::string& name) {
    auto key = release::read_secret_key_file(read_file(fixture_dir() / (name + ".key")), std::nullopt);
    if (!key) throw std::runtime_error(name + ".key: " + key.error().message());
    return {*key, base64_of(read_file(fixture_dir() / (name + ".pub"))), payload::key_id_hex(key->key_id)};
}

constexpr std::int64_t DAY = 24 * 3600;

inline std::int64_t now() { return platform::unix_time_now(); }

// What the release tool writes into a manifest signature.
inline std::string manifest_comment(std::int64_t timestamp, std::int64_t expires, std::string_view channel = "stable",
                                    std::string_view platform = "darwin-x86_64", std::string_view kind = "manifest") {
    return "timestamp:" + std::to_string(timestamp) + "\texpires:" + std::to_string(expires) + "\tkind:" +
           std::string(kind) + "\tchannel:" + std::string(channel) + "\tplatform:" + std::string(platform) +
           "\tfile:latest.json";
}

// What the release tool writes into an archive signature.
inline std::string archive_comment(std::string_view version = "2.1.0", std::string_view channel = "stable",
                                   std::string_view platform = "darwin-x86_64", std::string_view kind = "archive") {
    return "timestamp:1700000000\tfile:tessarine-studio-2.1.0.tar.gz\tversion:" + std::string(version) +
           "\tplatform:" + std::string(platform) + "\tchannel:" + std::string(channel) + "\tkind:" +
           std::string(kind) + "\tprehashed";
}

// Base64 of a minisign signature file over `bytes` with `comment`; a legacy
// one signs the bytes themselves rather than their digest.
inline std::string signature_text(std::string_view bytes, const TestKey& key, const std::string& comment,
                                  Hashing hashing = Hashing::prehashed) {
    auto signature = release::sign_bytes(bytes, key.secret, comment);
    if (!signature) throw std::runtime_error(signature.error().message());
    if (hashing == Hashing::legacy) {
        signature->algorithm = payload::SignatureAlgorithm::legacy;
        crypto_sign_detached(signature->signature.data(), nullptr, reinterpret_cast<const unsigned char*>(bytes.data()),
                             bytes.size(), key.secret.secret.data());
        const auto global = payload::globally_signed_bytes(*signature);
        crypto_sign_detached(signature->global_signature.data(), nullptr, global.data(), global.size(),
                             key.secret.secret.data());
    }
    return base64_of(payload::format_signature_file(*signature));
}

// A signature whose signed parts were changed after signing.
inline std::string altered(const std::string& text, const std::function<void(payload::SignatureFile&)>& change) {
    auto signature = payload::read_signature_text(text);
    if (!signature) throw std::runtime_error(signature.error().message());
    change(*signature);
    return base64_of(payload::format_signature_file(*signature));
}

// latest.json: `manifest`'s own fields, then `signed_bytes` and the signatures.
inline nlohmann::json signed_latest(const nlohmann::json& manifest, const std::string& signed_bytes,
                                    const std::vector<std::string>& signatures) {
    auto document = manifest;
    document["signed_manifest"] = base64_of(signed_bytes);
    document["manifest_signatures"] = signatures;
    return document;
}

// The published fixture's archive signed afresh by `key` with `comment`,
// placed in the manifest's entry.
inline void resign_archive(const ReleaseServer& server, const ReleaseFixture& fixture, nlohmann::json& manifest,
                           const TestKey& key, const std::string& comment = archive_comment()) {
    const auto archive = read_file(server.root() / fixture.archive_path.substr(1));
    manifest["platforms"]["darwin-x86_64"]["signature"] = signature_text(archive, key, comment);
}

// Publishes `manifest` signed by each key with the comment the release tool writes, fresh for 30 days.
inline void put_signed_manifest(const ReleaseServer& server, const nlohmann::json& manifest,
                                const std::vector<TestKey>& keys) {
    const auto bytes = manifest.dump();
    std::vector<std::string> signatures;
    for (const auto& key : keys) signatures.push_back(signature_text(bytes, key, manifest_comment(now(), now() + 30 * DAY)));
    ReleaseFixture::put_manifest(server, signed_latest(manifest, bytes, signatures));
}

}  // namespace test_support
