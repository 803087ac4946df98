/*
 * Implements each subcommand of the release tool. Each one parses its options, reads key and
 * manifest files, and hands the work to the signing, publishing and verifying helpers; results go
 * to standard output. Public keys go through public_key_text_of, which checks that the file parses
 * before returning its Base64 text. Secret keys go through load_secret_key, which asks for a
 * password only when the file says it is encrypted. publish and resign share the --valid-for and
 * --signed-at handling. resign and verify share channel_for.
 */
#include "release/commands.hpp"

#include <fmt/format.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "engine/progress.hpp"
#include "payload/minisign.hpp"
#include "engine/manifest_envelope.hpp"
#include "engine/release.hpp"
#include "payload/trusted_keys.hpp"
#include "platform/calendar_date.hpp"
#include "platform/wall_clock.hpp"
#include "release/base64_text.hpp"
#include "release/manifest_signing.hpp"
#include "release/files.hpp"
#include "release/options.hpp"
#include "release/password.hpp"
#include "release/publish.hpp"
#include "release/secret_key.hpp"
#include "release/signer.hpp"
#include "release/verify.hpp"

namespace release {
namespace {

namespace fs = std::filesystem;
using platform::failure;
using platform::Result;
using platform::Status;

// The built-in key text: Base64 of the whole public-key file, after checking
// that the file holds a key the setup program can read.
Result<std::string> public_key_text_of(const fs::path& public_key_file) {
    auto text = TRY(read_text(public_key_file));
    // The text is parsed only to refuse files without a readable key. What gets encoded is the
    // whole file as read, not just the key line.
    auto line = payload::find_public_key_line(text);
    if (!line) return failure(fmt::format("{} holds no public key", public_key_file.string()));
    if (auto key = payload::parse_public_key_line(*line); !key) {
        return failure(fmt::format("{}: {}", public_key_file.string(), key.error()));
    }
    return base64_of_text(text);
}

Result<SecretKey> load_secret_key(const fs::path& file) {
    auto text = TRY(read_text(file));
    // A file that cannot be classified is reported before any password is asked.
    auto encrypted = secret_key_is_encrypted(text);
    if (!encrypted) return failure(fmt::format("{}: {}", file.string(), encrypted.error()));
    std::optional<std::string> password;
    if (*encrypted) {
        // The password is asked only for an encrypted key, so an unencrypted key file needs no
        // terminal.
        auto entered = TRY(read_password("Password: ", false));
        password = std::move(entered);
    }
    auto key = read_secret_key_file(text, password);
    if (!key) return failure(fmt::format("{}: {}", file.string(), key.error()));
    return key;
}

// Keys load in the order given, and each encrypted one asks for its own password. The first
// failure stops the command, so no key is used unless all of them load.
Result<std::vector<SecretKey>> load_secret_keys(const std::vector<std::string>& files) {
    if (files.empty()) return failure("--secret-key is required");
    std::vector<SecretKey> keys;
    for (const auto& file : files) {
        auto key = TRY(load_secret_key(file));
        keys.push_back(key);
    }
    return keys;
}

// The channel latest.json serves: --channel, else its place in the site.
Result<std::string> channel_for(const Options& options, const fs::path& manifest) {
    // An explicit --channel is taken even when the manifest's path names another channel.
    if (auto channel = options.optional("--channel")) return *channel;
    if (auto channel = channel_of_manifest_path(manifest)) return *channel;
    return failure("--channel is required when latest.json does not sit at CHANNEL/darwin/ARCH/latest.json");
}

Result<std::uint64_t> valid_for_days(const Options& options) {
    // read_valid_for checks the given days; without the option DEFAULT_VALID_DAYS is used.
    if (auto days = options.optional("--valid-for")) return read_valid_for(*days);
    return DEFAULT_VALID_DAYS;
}

// Below this, verify warns: the publisher re-signs every 14 days.
constexpr std::uint64_t WARNING_DAYS = 14;
// 86400 seconds, used to turn the expiry gap into whole days.
constexpr std::uint64_t SECONDS_PER_DAY = 24 * 3600;

// The key text of the file that the only option, --public-key, names.
Result<std::string> public_key_text_argument(const std::vector<std::string>& arguments) {
    auto options = TRY(Options::parse(arguments, {"--public-key"}, {}));
    auto public_file = TRY(options.required("--public-key"));
    return public_key_text_of(public_file);
}

}  // namespace

Status run_keygen(const std::vector<std::string>& arguments) {
    auto options = TRY(Options::parse(arguments, {"--public-key", "--secret-key"}, {"--unencrypted", "--force"}));
    auto public_file = TRY(options.required("--public-key"));
    auto secret_file = TRY(options.required("--secret-key"));
    // Without --force an existing key file is kept, both by the check below and by write_file
    // itself.
    const auto overwrite = options.flag("--force") ? Overwrite::allow : Overwrite::refuse;
    // Checked for both before either is written, so a refusal never leaves half a pair.
    for (const auto& file : {public_file, secret_file}) {
        // The file can appear between this check and the write. write_file with Overwrite::refuse
        // uses link, which still refuses a name that exists by then.
        if (overwrite == Overwrite::refuse && fs::exists(file)) {
            return failure(fmt::format("{} already exists (--force replaces it)", file));
        }
    }

    std::optional<std::string> password;
    if (!options.flag("--unencrypted")) {
        auto entered = TRY(read_password("Password for the new secret key: ", true));
        password = std::move(entered);
    }
    // The key is generated only after the password is read, so a failed prompt creates nothing.
    const SecretKey key = generate_secret_key();
    auto secret_text = TRY(format_secret_key_file(key, password));
    const auto public_text = payload::format_public_key_file(key.public_key());
    // The secret key is written first with mode 0600, so it is never readable by others; the
    // public key follows with 0644.
    TRY(write_file(secret_file, secret_text, 0600, overwrite));
    if (auto ok = write_file(public_file, public_text, 0644, overwrite); !ok) {
        // Never half a pair: a secret key whose public key was not written is of no use.
        std::error_code ignored;
        // A failure to remove the secret key is ignored; the error reported is the public key's
        // write.
        fs::remove(secret_file, ignored);
        return failure(ok.error());
    }

    // The summary and the header line go to standard error. Only the Base64 public-key text goes
    // to standard output, so a script can capture that text alone.
    fmt::print(stderr, "key id {}: public key {}, secret key {}{}\nTESSARINE_PUBLIC_KEY:\n",
               payload::key_id_hex(key.key_id), public_file, secret_file,
               password ? "" : " (not encrypted: keep it safe)");
    fmt::print("{}\n", base64_of_text(public_text));
    return {};
}

Status run_key_id(const std::vector<std::string>& arguments) {
    // Reads the key from the same Base64 text that public-key-text prints, so both commands agree
    // on the key.
    auto text = TRY(public_key_text_argument(arguments));
    auto key = TRY(payload::read_public_key_text(text));
    fmt::print("{}\n", payload::key_id_hex(key.key_id));
    return {};
}

Status run_public_key_text(const std::vector<std::string>& arguments) {
    auto text = TRY(public_key_text_argument(arguments));
    fmt::print("{}\n", text);
    return {};
}

Status run_sign(const std::vector<std::string>& arguments) {
    auto options = TRY(Options::parse(arguments, {"--secret-key", "--file", "--signature", "--trusted-comment"}, {}));
    auto secret_file = TRY(options.required("--secret-key"));
    auto file = TRY(options.required("--file"));
    // Without --signature the signature goes beside the file: a.tar.gz gives a.tar.gz.minisig. The
    // default trusted comment uses only the last path component, e.g. "file:a.tar.gz", a tab, then
    // "prehashed".
    const auto signature_file = options.optional("--signature").value_or(file + ".minisig");
    const auto comment = options.optional("--trusted-comment")
                             .value_or(fmt::format("file:{}\tprehashed", fs::path(file).filename().string()));

    auto key = TRY(load_secret_key(secret_file));
    auto signature = TRY(sign_file(file, key, comment));
    // Overwrite::allow, so signing again replaces an earlier signature file.
    return write_file(signature_file, payload::format_signature_file(signature), 0644, Overwrite::allow);
}

Status run_publish(const std::vector<std::string>& arguments) {
    auto options = TRY(Options::parse(arguments,
                                      {"--bundle", "--channel", "--version", "--arch", "--url", "--stages", "--out",
                                       "--tar", "--valid-for", "--signed-at"},
                                      {"--sign-manifest"}, {"--secret-key"}));
    PublishRequest request;
    // Member pointers let one loop fill each field. A missing option fails with required's
    // message, checked in the order listed.
    for (auto [name, field] : {std::pair{"--bundle", &request.bundle}, std::pair{"--out", &request.out}}) {
        auto value = TRY(options.required(name));
        *field = value;
    }
    for (auto [name, field] : {std::pair{"--channel", &request.channel}, std::pair{"--version", &request.version},
                               std::pair{"--arch", &request.arch}, std::pair{"--url", &request.url}}) {
        auto value = TRY(options.required(name));
        *field = value;
    }
    // Without --tar, the program already set in PublishRequest stays.
    request.tar_program = options.optional("--tar").value_or(request.tar_program);
    auto stages_file = TRY(options.required("--stages"));
    auto stages_text = TRY(read_text(stages_file));
    auto stages = read_stage_description(stages_text);
    // The stage file's parse error is prefixed with the file's name so the message says which file
    // is wrong.
    if (!stages) return failure(fmt::format("{}: {}", stages_file, stages.error()));
    request.stages = std::move(*stages);
    request.sign_manifest = options.flag("--sign-manifest");
    request.valid_for_days = TRY(valid_for_days(options));
    request.signed_at = TRY(read_signed_at(options.optional("--signed-at")));

    // All keys load, with their password prompts, before anything is packed, so a wrong password
    // fails before any work is done.
    auto keys = TRY(load_secret_keys(options.all("--secret-key")));
    // Progress only on a terminal: a script reading standard error sees
    // nothing but a failure's message, as before.
    PublishProgress quiet;
    std::optional<TerminalProgress> terminal;
    if (::isatty(STDERR_FILENO)) terminal.emplace(stderr);
    // quiet and TerminalProgress both bind to a PublishProgress reference. Which one is used
    // depends only on whether standard error is a terminal.
    auto release = TRY(publish_release(request, keys, terminal ? static_cast<PublishProgress&>(*terminal) : quiet));

    // The sizes printed are those publish_release measured: the download size, the installed
    // bytes, then each stage's key and byte count on the same line.
    fmt::print("published {} for darwin-{} on {}:\n  {} ({} bytes)\n  {}\n  {}\n  installed {} bytes:", request.version,
               request.arch, request.channel, release.archive.string(), release.setup.download_bytes,
               release.signature_file.string(), release.manifest.string(), release.setup.installed_bytes);
    for (const auto& stage : release.setup.stages) fmt::print(" {} {}", stage.key, stage.bytes);
    fmt::print("\n");
    if (request.sign_manifest) {
        // Counts every loaded key, since with --sign-manifest each one also signs latest.json.
        fmt::print("  release information signed by {} key(s), valid for {} days\n", keys.size(), request.valid_for_days);
    }
    return {};
}

Status run_resign(const std::vector<std::string>& arguments) {
    auto options = TRY(Options::parse(arguments, {"--manifest", "--arch", "--channel", "--valid-for", "--signed-at"}, {},
                                  {"--secret-key"}));
    auto manifest = TRY(options.required("--manifest"));
    auto arch = TRY(options.required("--arch"));
    auto channel = TRY(channel_for(options, manifest));
    auto days = TRY(valid_for_days(options));
    auto signed_at = TRY(read_signed_at(options.optional("--signed-at")));
    // Keys load, with their password prompts, before the manifest file is read at all.
    auto keys = TRY(load_secret_keys(options.all("--secret-key")));

    auto text = TRY(read_text(manifest));
    // The signed bytes stay exactly as published; an unsigned latest.json is
    // itself the manifest to sign.
    auto envelope = engine::read_manifest_envelope(text);
    std::string manifest_bytes = text;
    if (envelope) {
        manifest_bytes = envelope->signed_manifest;
    } else if (envelope.error().kind != engine::EnvelopeFault::Kind::not_signed) {
        return failure(fmt::format("{} is unreadable: {}", manifest, envelope.error().text));
    }
    // The manifest is parsed only to refuse one that cannot be read. The bytes signed stay
    // manifest_bytes, unchanged.
    if (auto read = engine::read_manifest(manifest_bytes); !read) {
        return failure(fmt::format("{} is unreadable: {}", manifest, read.error()));
    }
    // platform_key_for turns --arch into the platform key passed to the signing. The same key is
    // named in the message below.
    const ManifestSigning signing{keys, signed_at, days, channel, engine::platform_key_for(arch)};
    auto latest = TRY(signed_latest_json(manifest_bytes, signing));
    // write_file writes a .part file and renames it, so latest.json is either the old file or the
    // whole new one.
    TRY(write_file(manifest, latest));
    fmt::print("re-signed {} for {} on {} with {} key(s), valid for {} days\n", manifest,
               engine::platform_key_for(arch), channel, keys.size(), days);
    return {};
}

Status run_verify(const std::vector<std::string>& arguments) {
    auto options = TRY(Options::parse(arguments, {"--manifest", "--arch", "--archive", "--channel"}, {}, {"--public-key"}));
    VerifyRequest request;
    auto manifest = TRY(options.required("--manifest"));
    request.manifest = manifest;
    auto arch = TRY(options.required("--arch"));
    request.arch = arch;
    if (auto archive = options.optional("--archive")) request.archive = *archive;
    auto channel = TRY(channel_for(options, request.manifest));
    request.channel = channel;
    const auto public_files = options.all("--public-key");
    // At least one --public-key is needed, and each named file must hold a readable key before
    // verification starts.
    if (public_files.empty()) return failure("--public-key is required");
    for (const auto& file : public_files) {
        // Each file becomes the same Base64 key text that public-key-text prints.
        auto key_text = TRY(public_key_text_of(file));
        request.public_key_texts.push_back(key_text);
    }

    auto release = TRY(verify_release(request));
    fmt::print("good: {} {} for {} on {}, {} ({} bytes), archive signed by key {}\n", engine::PRODUCT_NAME,
               release.version, release.platform_key, request.channel, release.archive.string(),
               release.archive_bytes, release.archive_key_id);
    // An unsigned latest.json still verifies successfully; the message only says which setup
    // builds accept it.
    if (release.manifest_signers.empty()) {
        fmt::print("latest.json is not signed: only setup programs built with TESSARINE_MANIFEST_SIGNATURES=OFF "
                   "accept it\n");
        return {};
    }
    // The latest expiry among the signers is taken. With signers valid until day 10 and day 40,
    // the expiry shown is day 40.
    std::uint64_t valid_until = 0;
    for (const auto& signer : release.manifest_signers) {
        fmt::print("release information signed by key {}, valid until {}\n", signer.key_id,
                   platform::format_day(signer.valid_until));
        valid_until = std::max(valid_until, signer.valid_until);
    }
    const auto now = static_cast<std::uint64_t>(platform::unix_time_now());
    // Whole days, rounded down: 20 days and 23 hours left prints 20.
    const auto days_left = (valid_until - now) / SECONDS_PER_DAY;
    fmt::print("it expires on {} ({} days left)\n", platform::format_day(valid_until), days_left);
    // Compares seconds, not rounded days. 13 days and 23 hours left warns; exactly 14 days does
    // not. The warning never fails the command.
    if (valid_until - now < WARNING_DAYS * SECONDS_PER_DAY) {
        fmt::print(stderr, "warning: the release information expires in less than {} days; re-sign it "
                           "(tessarine-release resign)\n", WARNING_DAYS);
    }
    return {};
}

}  // namespace release
