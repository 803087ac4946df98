#include "release/commands.hpp"

#include <fmt/format.h>
#include <sodium.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "engine/progress.hpp"
#include "payload/minisign.hpp"
#include "release/base64_text.hpp"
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
    auto line = payload::find_public_key_line(text);
    if (!line) return failure(fmt::format("{} holds no public key", public_key_file.string()));
    if (auto key = payload::parse_public_key_line(*line); !key) {
        return failure(fmt::format("{}: {}", public_key_file.string(), key.error()));
    }
    return base64_of_text(text);
}

Result<SecretKey> load_secret_key(const fs::path& file) {
    auto text = TRY(read_text(file));
    auto encrypted = secret_key_is_encrypted(text);
    if (!encrypted) return failure(fmt::format("{}: {}", file.string(), encrypted.error()));
    std::optional<std::string> password;
    if (*encrypted) {
        auto entered = TRY(read_password("Password: ", false));
        password = std::move(entered);
    }
    auto key = read_secret_key_file(text, password);
    if (!key) return failure(fmt::format("{}: {}", file.string(), key.error()));
    return key;
}

}  // namespace

Status run_keygen(const std::vector<std::string>& arguments) {
    auto options = TRY(Options::parse(arguments, {"--public-key", "--secret-key"}, {"--unencrypted", "--force"}));
    auto public_file = TRY(options.required("--public-key"));
    auto secret_file = TRY(options.required("--secret-key"));
    const auto overwrite = options.flag("--force") ? Overwrite::allow : Overwrite::refuse;
    // Checked for both before either is written, so a refusal never leaves half a pair.
    for (const auto& file : {public_file, secret_file}) {
        if (overwrite == Overwrite::refuse && fs::exists(file)) {
            return failure(fmt::format("{} already exists (--force replaces it)", file));
        }
    }

    std::optional<std::string> password;
    if (!options.flag("--unencrypted")) {
        auto entered = TRY(read_password("Password for the new secret key: ", true));
        password = std::move(entered);
    }
    const SecretKey key = generate_secret_key();
    auto secret_text = TRY(format_secret_key_file(key, password));
    const auto public_text = payload::format_public_key_file(key.public_key());
    TRY(write_file(secret_file, secret_text, 0600, overwrite));
    if (auto ok = write_file(public_file, public_text, 0644, overwrite); !ok) {
        // Never half a pair: a secret key whose public key was not written is of no use.
        std::error_code ignored;
        fs::remove(secret_file, ignored);
        return failure(ok.error());
    }

    fmt::print(stderr, "key id {}: public key {}, secret key {}{}\nTESSARINE_PUBLIC_KEY:\n",
               payload::key_id_hex(key.key_id), public_file, secret_file,
               password ? "" : " (not encrypted: keep it safe)");
    fmt::print("{}\n", base64_of_text(public_text));
    return {};
}

Status run_public_key_text(const std::vector<std::string>& arguments) {
    auto options = TRY(Options::parse(arguments, {"--public-key"}, {}));
    auto public_file = TRY(options.required("--public-key"));
    auto text = TRY(public_key_text_of(public_file));
    fmt::print("{}\n", text);
    return {};
}

Status run_sign(const std::vector<std::string>& arguments) {
    auto options =
        Options::parse(arguments, {"--secret-key", "--file", "--signature", "--trusted-comment"}, {});
    if (!options) return failure(options.error());
    auto secret_file = TRY(options->required("--secret-key"));
    auto file = TRY(options->required("--file"));
    const auto signature_file = options->optional("--signature").value_or(file + ".minisig");
    const auto comment = options->optional("--trusted-comment")
                             .value_or(fmt::format("file:{}\tprehashed", fs::path(file).filename().string()));

    auto key = TRY(load_secret_key(secret_file));
    auto signature = TRY(sign_file(file, key, comment));
    return write_file(signature_file, payload::format_signature_file(signature), 0644, Overwrite::allow);
}

Status run_publish(const std::vector<std::string>& arguments) {
    auto options = TRY(Options::parse(arguments,
                                      {"--bundle", "--channel", "--version", "--arch", "--url", "--stages",
                                       "--secret-key", "--out", "--tar"},
                                      {}));
    PublishRequest request;
    for (auto [name, field] : {std::pair{"--bundle", &request.bundle}, std::pair{"--out", &request.out}}) {
        auto value = TRY(options.required(name));
        *field = value;
    }
    for (auto [name, field] : {std::pair{"--channel", &request.channel}, std::pair{"--version", &request.version},
                               std::pair{"--arch", &request.arch}, std::pair{"--url", &request.url}}) {
        auto value = TRY(options.required(name));
        *field = value;
    }
    request.tar_program = options.optional("--tar").value_or(request.tar_program);
    auto stages_file = TRY(options.required("--stages"));
    auto stages_text = TRY(read_text(stages_file));
    auto stages = read_stage_description(stages_text);
    if (!stages) return failure(fmt::format("{}: {}", stages_file, stages.error()));
    request.stages = std::move(*stages);
    auto secret_file = TRY(options.required("--secret-key"));

    auto key = TRY(load_secret_key(secret_file));
    // Progress only on a terminal: a script reading standard error sees
    // nothing but a failure's message, as before.
    PublishProgress quiet;
    std::optional<TerminalProgress> terminal;
    if (::isatty(STDERR_FILENO)) terminal.emplace(stderr);
    auto release = TRY(publish_release(request, key, terminal ? static_cast<PublishProgress&>(*terminal) : quiet));

    fmt::print("published {} for darwin-{} on {}:\n  {} ({} bytes)\n  {}\n  {}\n  installed {} bytes:", request.version,
               request.arch, request.channel, release.archive.string(), release.setup.download_bytes,
               release.signature_file.string(), release.manifest.string(), release.setup.installed_bytes);
    for (const auto& stage : release.setup.stages) fmt::print(" {} {}", stage.key, stage.bytes);
    fmt::print("\n");
    return {};
}

Status run_verify(const std::vector<std::string>& arguments) {
    auto options = TRY(Options::parse(arguments, {"--manifest", "--arch", "--public-key", "--archive"}, {}));
    VerifyRequest request;
    auto manifest = TRY(options.required("--manifest"));
    request.manifest = manifest;
    auto arch = TRY(options.required("--arch"));
    request.arch = arch;
    if (auto archive = options.optional("--archive")) request.archive = *archive;
    auto public_file = TRY(options.required("--public-key"));
    auto key_text = TRY(public_key_text_of(public_file));
    request.public_key_text = key_text;

    auto release = TRY(verify_release(request));
    fmt::print("good: {} {} for {}, {} ({} bytes), signed by the given key\n", engine::PRODUCT_NAME,
               release.version, release.platform_key, release.archive.string(), release.archive_bytes);
    return {};
}

}  // namespace release
