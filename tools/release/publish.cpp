#include "release/publish.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>


#include "engine/release.hpp"
#include "payload/archive_file.hpp"
#include "payload/archive_name.hpp"
#include "payload/chunk_list.hpp"
#include "payload/minisign.hpp"
#include "release/archive_writer.hpp"
#include "release/base64_text.hpp"
#include "release/files.hpp"
#include "release/signer.hpp"

namespace release {
namespace {

namespace fs = std::filesystem;

// Small enough that the setup program unpacks soon behind the download,
// large enough that the list stays short (40 digests for 160 MB).
constexpr std::uint64_t PUBLISHED_CHUNK_BYTES = std::uint64_t{4} << 20;
using platform::failure;
using platform::Result;

platform::Status check_request(const PublishRequest& request) {
    if (request.arch != "aarch64" && request.arch != "x86_64") {
        return failure(fmt::format("the architecture must be aarch64 or x86_64, not \"{}\"", request.arch));
    }
    if (request.channel.empty() || request.channel.find_first_of("/\\") != std::string::npos ||
        request.channel == "." || request.channel == "..") {
        return failure(fmt::format("\"{}\" is not a channel name", request.channel));
    }
    if (request.channel.find('\t') != std::string::npos) return failure("the channel must not hold a tab");
    if (request.sign_manifest && (request.valid_for_days < 1 || request.valid_for_days > LONGEST_VALID_DAYS)) {
        return failure(fmt::format("the release information may be valid for 1 to {} days, not {}",
                                   LONGEST_VALID_DAYS, request.valid_for_days));
    }
    if (request.version.empty()) return failure("the version is empty");
    // A tab would split the signed `version:` field, so the setup program
    // would find another version there than the one in latest.json.
    if (request.version.find('\t') != std::string::npos) return failure("the version must not hold a tab");
    // The setup program downloads over HTTPS only, so it could never install
    // an archive served over http://.
    if (!request.url.starts_with("https://")) {
        return failure(fmt::format("the archive URL must start with https://, the only way the setup program "
                                   "downloads (got \"{}\")",
                                   request.url));
    }
    return {};
}

engine::SetupHints measured_hints(const PackagePlan& plan, std::uint64_t download_bytes) {
    engine::SetupHints setup;
    setup.download_bytes = download_bytes;
    setup.installed_bytes = plan.installed_bytes;
    for (const auto& stage : plan.stages) {
        setup.stages.push_back({stage.description.key, stage.description.title, stage.description.detail, stage.bytes});
    }
    return setup;
}

std::string manifest_json(const PublishRequest& request, const std::vector<std::string>& signature_file_texts,
                          const engine::SetupHints& setup, const std::optional<engine::ChunkHints>& chunks) {
    nlohmann::ordered_json stages = nlohmann::ordered_json::array();
    for (const auto& stage : setup.stages) {
        stages.push_back({{"key", stage.key}, {"title", stage.title}, {"detail", stage.detail}, {"bytes", stage.bytes}});
    }
    nlohmann::ordered_json entry = {{"signature", base64_of_text(signature_file_texts.front())}, {"url", request.url}};
    if (signature_file_texts.size() > 1) {
        nlohmann::ordered_json others = nlohmann::ordered_json::array();
        for (std::size_t i = 1; i < signature_file_texts.size(); ++i) others.push_back(base64_of_text(signature_file_texts[i]));
        entry["signatures"] = others;
    }
    if (chunks) entry["chunks"] = {{"size", chunks->size}, {"blake2b", chunks->blake2b}};
    nlohmann::ordered_json document = {
        {"version", request.version},
        {"platforms", {{engine::platform_key_for(request.arch), entry}}},
        {"setup",
         {{"download_bytes", setup.download_bytes}, {"installed_bytes", setup.installed_bytes}, {"stages", stages}}},
    };
    return document.dump(2, ' ', false) + "\n";
}

// The setup program refuses the archive unless `version:`, `platform:` and
// `channel:` match the manifest it came with and the run, so an older,
// another Mac's or another channel's signed archive cannot be passed off
// under this release's manifest; `kind:archive` keeps it from passing as
// release information.
std::string trusted_comment(const std::string& archive_name, const PublishRequest& request) {
    return fmt::format("timestamp:{}\tfile:{}\tversion:{}\tplatform:{}\tchannel:{}\tkind:archive\tprehashed",
                       request.signed_at, archive_name, request.version, engine::platform_key_for(request.arch),
                       request.channel);
}

platform::Result<std::string> latest_json(const PublishRequest& request, const std::vector<SecretKey>& keys,
                                          const std::vector<std::string>& signature_texts,
                                          const engine::SetupHints& setup, const fs::path& archive) {
    if (!request.sign_manifest) return manifest_json(request, signature_texts, setup, std::nullopt);
    // Only signed release information lists the parts: an unsigned list proves nothing.
    auto file = TRY(payload::open_archive(AT_FDCWD, archive.string()));
    auto chunks = TRY(payload::chunk_hints_of_file(file.descriptor(), PUBLISHED_CHUNK_BYTES));
    auto manifest = manifest_json(request, signature_texts, setup, chunks);
    const ManifestSigning signing{keys, request.signed_at, request.valid_for_days, request.channel,
                                  engine::platform_key_for(request.arch)};
    return signed_latest_json(manifest, signing);
}

}  // namespace

Result<std::string> archive_name_for(const std::string& url) {
    const auto refuse = [&] {
        return failure(fmt::format("the archive URL must end in a plain file name: \"{}\"", url));
    };
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string::npos) return refuse();
    const auto path = std::string_view(url).substr(scheme_end + 3);
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return refuse();
    const auto segment = path.substr(slash + 1);
    // NOTE: the server answers a query or a fragment with the file of the path
    // alone, and decodes percent escapes; the program would name the file by
    // the whole segment, or fall back to its own name.
    // A query may hold a slash of its own, so it is looked for in the whole path.
    if (path.find_first_of("?#") != std::string_view::npos) return refuse();
    if (segment.find_first_of("%\\") != std::string_view::npos) return refuse();
    auto name = payload::archive_name_from_url(url);
    if (name != segment || name == "." || name == "..") return refuse();
    return name;
}

Result<PublishedRelease> publish_release(const PublishRequest& request, const std::vector<SecretKey>& keys,
                                         PublishProgress& progress) {
    TRY(check_request(request));
    if (keys.empty()) return failure("--secret-key is required");
    auto name = TRY(archive_name_for(request.url));
    auto plan = TRY(plan_package(request.bundle, request.stages));

    PublishedRelease release;
    release.folder = request.out / request.channel / "darwin" / request.arch;
    release.archive = release.folder / name;
    release.signature_file = release.folder / (name + ".minisig");
    release.manifest = release.folder / "latest.json";
    std::error_code error;
    fs::create_directories(release.folder, error);
    if (error) return failure(fmt::format("could not create {}: {}", release.folder.string(), error.message()));

    // NOTE: the archive keeps its .part name until it is signed and measured,
    // so a failure before that leaves the published archive, its signature and
    // latest.json as they were; latest.json, which users read first, comes last.
    const fs::path partial = release.archive.string() + ".part";
    const auto abandon = [&](std::string message) {
        std::error_code ignored;
        fs::remove(partial, ignored);
        return failure(std::move(message));
    };
    TRY(write_archive(plan, partial, request.tar_program, progress));
    progress.signing();
    std::vector<std::string> signature_texts;
    for (const auto& key : keys) {
        auto signature = sign_file(partial, key, trusted_comment(name, request));
        if (!signature) return abandon(signature.error().message());
        signature_texts.push_back(payload::format_signature_file(*signature));
    }
    const auto download_bytes = fs::file_size(partial, error);
    if (error) return abandon(fmt::format("could not measure {}: {}", release.archive.string(), error.message()));
    release.setup = measured_hints(plan, download_bytes);
    auto latest = latest_json(request, keys, signature_texts, release.setup, partial);
    if (!latest) return abandon(latest.error().message());

    fs::rename(partial, release.archive, error);
    if (error) {
        return abandon(fmt::format("could not name the archive {}: {}", release.archive.string(), error.message()));
    }
    TRY(write_file(release.signature_file, signature_texts.front()));
    TRY(write_file(release.manifest, *latest));
    return release;
}

}  // namespace release
