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
    auto text = read_text(public_key_file);
    if (!text) return failure(text.error());
    auto line = payload::find_public_key_line(*text);
    if (!line) return failure(fmt::format("{} holds no public key", public_key_file.string()));
    if (auto key = payload::parse_public_key_line(*line); !key) {
        return failure(fmt::format("{}: {}", public_key_file.string(), key.error()));
    }
    return base64_of_text(*text);
}

Result<SecretKey> load_secret_key(const fs::path& file) {
    auto text = read_text(file);
    if (!text) return failure(text.error());
    auto encrypted = secret_key_is_encrypted(*text);
    if (!encrypted) return failure(fmt::format("{}: {}", file.string(), encrypted.error()));
    std::optional<std::string> password;
    if (*encrypted) {
        auto entered = read_password("Password: ", false);
        if (!entered) return failure(entered.error());
        password = std::move(*entered);
    }
    auto key = read_secret_key_file(*text, password);
    if (!key) return failure(fmt::format("{}: {}", file.string(), key.error()));
    return key;
}

}  // namespace

Status run_keygen(const std::vector<std::string>& arguments) {
    auto options = Options::parse(arguments, {"--public-key", "--secret-key"}, {"--unencrypted", "--force"});
    if (!options) return failure(options.error());
    auto public_file = options->required("--public-key");
    if (!public_file) return failure(public_file.error());
    auto secret_file = options->required("--secret-key");
    if (!secret_file) return failure(secret_file.error());
    const auto overwrite = options->flag("--force") ? Overwrite::allow : Overwrite::refuse;
    // Checked for both before either is written, so a refusal never leaves half a pair.
    for (const auto& file : {*public_file, *secret_file}) {
        if (overwrite == Overwrite::refuse && fs::exists(file)) {
            return failure(fmt::format("{} already exists (--force replaces it)", file));
        }
    }

    std::optional<std::string> password;
    if (!options->flag("--unencrypted")) {
        auto entered = read_password("Password for the new secret key: ", true);
        if (!entered) return failure(entered.error());
        password = std::move(*entered);
    }
    const SecretKey key = generate_secret_key();
    auto secret_text = format_secret_key_file(key, password);
    if (!secret_text) return failure(secret_text.error());
    const auto public_text = payload::format_public_key_file(key.public_key());
    if (auto ok = write_file(*secret_file, *secret_text, 0600, overwrite); !ok) return failure(ok.error());
    if (auto ok = write_file(*public_file, public_text, 0644, overwrite); !ok) {
        // Never half a pair: a secret key whose public key was not written is of no use.
        std::error_code ignored;
        fs::remove(*secret_file, ignored);
        return failure(ok.error());
    }

    fmt::print(stderr, "key id {}: public key {}, secret key {}{}\nTESSARINE_PUBLIC_KEY:\n",
               payload::key_id_hex(key.key_id), *public_file, *secret_file,
               password ? "" : " (not encrypted: keep it safe)");
    fmt::print("{}\n", base64_of_text(public_text));
    return {};
}

Status run_public_key_text(const std::vector<std::string>& arguments) {
    auto options = Options::parse(arguments, {"--public-key"}, {});
    if (!options) return failure(options.error());
    auto public_file = options->required("--public-key");
    if (!public_file) return failure(public_file.error());
    auto text = public_key_text_of(*public_file);
    if (!text) return failure(text.error());
    fmt::print("{}\n", *text);
    return {};
}

Status run_sign(const std::vector<std::string>& arguments) {
    auto options =
        Options::parse(arguments, {"--secret-key", "--file", "--signature", "--trusted-comment"}, {});
    if (!options) return failure(options.error());
    auto secret_file = options->required("--secret-key");
    if (!secret_file) return failure(secret_file.error());
    auto file = options->required("--file");
    if (!file) return failure(file.error());
    const auto signature_file = options->optional("--signature").value_or(*file + ".minisig");
    const auto comment = options->optional("--trusted-comment")
                             .value_or(fmt::format("file:{}\tprehashed", fs::path(*file).filename().string()));

    auto key = load_secret_key(*secret_file);
    if (!key) return failure(key.error());
    auto signature = sign_file(*file, *key, comment);
    if (!signature) return failure(signature.error());
    return write_file(signature_file, payload::format_signature_file(*signature), 0644, Overwrite::allow);
}

Status run_publish(const std::vector<std::string>& arguments) {
    auto options = Options::parse(arguments,
                                  {"--bundle", "--channel", "--version", "--arch", "--url", "--stages",
                                   "--secret-key", "--out", "--tar"},
                                  {});
    if (!options) return failure(options.error());
    PublishRequest request;
    for (auto [name, field] : {std::pair{"--bundle", &request.bundle}, std::pair{"--out", &request.out}}) {
        auto value = options->required(name);
        if (!value) return failure(value.error());
        *field = *value;
    }
    for (auto [name, field] : {std::pair{"--channel", &request.channel}, std::pair{"--version", &request.version},
                               std::pair{"--arch", &request.arch}, std::pair{"--url", &request.url}}) {
        auto value = options->required(name);
        if (!value) return failure(value.error());
        *field = *value;
    }
    request.tar_program = options->optional("--tar").value_or(request.tar_program);
    auto stages_file = options->required("--stages");
    if (!stages_file) return failure(stages_file.error());
    auto stages_text = read_text(*stages_file);
    if (!stages_text) return failure(stages_text.error());
    auto stages = read_stage_description(*stages_text);
    if (!stages) return failure(fmt::format("{}: {}", *stages_file, stages.error()));
    request.stages = std::move(*stages);
    auto secret_file = options->required("--secret-key");
    if (!secret_file) return failure(secret_file.error());

    auto key = load_secret_key(*secret_file);
    if (!key) return failure(key.error());
    // Progress only on a terminal: a script reading standard error sees
    // nothing but a failure's message, as before.
    PublishProgress quiet;
    std::optional<TerminalProgress> terminal;
    if (::isatty(STDERR_FILENO)) terminal.emplace(stderr);
    auto release = publish_release(request, *key, terminal ? static_cast<PublishProgress&>(*terminal) : quiet);
    if (!release) return failure(release.error());

    fmt::print("published {} for darwin-{} on {}:\n  {} ({} bytes)\n  {}\n  {}\n  installed {} bytes:", request.version,
               request.arch, request.channel, release->archive.string(), release->setup.download_bytes,
               release->signature_file.string(), release->manifest.string(), release->setup.installed_bytes);
    for (const auto& stage : release->setup.stages) fmt::print(" {} {}", stage.key, stage.bytes);
    fmt::print("\n");
    return {};
}

Status run_verify(const std::vector<std::string>& arguments) {
    auto options = Options::parse(arguments, {"--manifest", "--arch", "--public-key", "--archive"}, {});
    if (!options) return failure(options.error());
    VerifyRequest request;
    auto manifest = options->required("--manifest");
    if (!manifest) return failure(manifest.error());
    request.manifest = *manifest;
    auto arch = options->required("--arch");
    if (!arch) return failure(arch.error());
    request.arch = *arch;
    if (auto archive = options->optional("--archive")) request.archive = *archive;
    auto public_file = options->required("--public-key");
    if (!public_file) return failure(public_file.error());
    auto key_text = public_key_text_of(*public_file);
    if (!key_text) return failure(key_text.error());
    request.public_key_text = *key_text;

    auto release = verify_release(request);
    if (!release) return failure(release.error());
    fmt::print("good: {} {} for {}, {} ({} bytes), signed by the given key\n", engine::PRODUCT_NAME,
               release->version, release->platform_key, release->archive.string(), release->archive_bytes);
    return {};
}

}  // namespace release
