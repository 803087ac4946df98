#include "app/pipeline.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <optional>

#include "engine/disk.hpp"
#include "engine/manifest.hpp"
#include "engine/release.hpp"
#include "payload/archive_name.hpp"
#include "payload/chunk_list.hpp"
#include "payload/download.hpp"
#include "payload/installed_copy.hpp"
#include "payload/placement.hpp"
#include "payload/release_binding.hpp"
#include "payload/release_check.hpp"
#include "payload/release_information.hpp"
#include "payload/streamed_unpack.hpp"
#include "payload/unpack.hpp"
#include "payload/unpacked_bundle.hpp"
#include "payload/working_folder.hpp"
#include "platform/http.hpp"
#include "platform/keep_awake.hpp"
#include "platform/utf8.hpp"
#include "platform/wall_clock.hpp"

namespace app {
namespace {

using platform::Result;
using platform::failure;

namespace fs = std::filesystem;

constexpr const char* DONE_DETAIL = "renderer · Keenpick models · 28 styles";
// latest.json is a few kilobytes; anything this large is not a manifest.
constexpr std::size_t MANIFEST_LIMIT = 4 * 1024 * 1024;

Result<payload::ReleaseInformation> fetch_manifest(platform::HttpClient& http,
                                                   const engine::InstallSettings& settings,
                                                   const std::atomic<bool>& cancel, std::int64_t started_at) {
    auto response = http.get(engine::manifest_url(settings),
                             engine::request_options(engine::RequestKind::document, settings, cancel));
    if (!response) return failure(fmt::format("Could not reach the Tessarine release server. {}", response.error()));
    auto body = response->read_all(MANIFEST_LIMIT);
    if (!body) return failure(fmt::format("The release server sent something unreadable. {}", body.error()));
    return payload::read_release_information(*body, settings, started_at);
}

// Why what was downloaded is not installed; it has been deleted.
std::string refusal_text(const platform::Error& refusal) {
    if (refusal.code() == payload::ReleaseRefusal::binding) {
        return fmt::format("This download is {}, so it was deleted.", refusal);
    }
    return fmt::format("This download did not come from Tessarine, so it was deleted. {}", refusal);
}

// A user who may not write to the system's Applications folder gets the new
// copy in his own; a copy left in the system's folder is the one the Finder
// and Spotlight may still open, so the record says that it stays.
std::string done_detail(const fs::path& placed, const engine::InstallSettings& settings) {
    auto system_copy = settings.system_applications / engine::BUNDLE_NAME;
    if (placed == system_copy || !payload::has_bundle_info(system_copy)) return DONE_DETAIL;
    return fmt::format("{}. An older copy stays in {}.", DONE_DETAIL, settings.system_applications.string());
}

// Everything between the first report and the final record; the first
// failure's message comes back as the error.
class InstallRun {
public:
    InstallRun(engine::ProgressReporter& reporter, const std::atomic<bool>& cancel,
               const engine::InstallSettings& settings)
        : reporter_(reporter), cancel_(cancel), settings_(settings), started_at_(platform::unix_time_now()) {}

    platform::Result<payload::SizedBundle> run() {
        auto bundle = run_steps();
        // What was unpacked while the download ran is stopped and removed
        // before the final record goes out.
        if (!bundle) streamed_.reset();
        return bundle;
    }

    // Once the bundle is in place the archive has served its purpose.
    void remove_archive() const {
        if (working_folder_ && !archive_name_.empty()) working_folder_->remove_file(archive_name_);
    }

private:
    platform::Result<payload::SizedBundle> run_steps() {
        plan_ = engine::build_step_plan(engine::default_setup_hints(), 0);
        reporter_.step(plan_, "prepare").report("Looking up the current release", 0.05);

        // Held until this run is over: one run per Applications folder. Taking
        // it also puts back a copy that an interrupted run left hidden, before
        // anything else can fail.
        applications_ = TRY(payload::claim_applications_folder(settings_.system_applications, settings_.home, cancel_));
        if (!still_wanted()) return platform::cancelled();
        // Before anything is downloaded: a copy that is open, or that this
        // user cannot replace, would only make the download wasted.
        TRY(payload::check_copy_replaceable(applications_->path()));

        auto information = TRY(fetch_manifest(http_, settings_, cancel_, started_at_));
        const auto& manifest = information.manifest;
        auto entry = manifest.platforms.find(engine::platform_key_for(settings_.machine_arch));
        if (entry == manifest.platforms.end()) {
            return failure(fmt::format("This release has no build for {} published yet.",
                                       engine::platform_label_for(settings_.machine_arch)));
        }
        reporter_.set_release_version(manifest.version);
        const payload::ReleaseIdentity release{manifest.version, entry->first,
                                               engine::release_channel(settings_.arguments), information.binding};
        archive_signature_ = payload::choose_archive_signature(entry->second, information.archive_keys);

        // Held until this run is over: no other run may use the folder meanwhile.
        working_folder_ = TRY(payload::create_working_folder(settings_.temporary_folder));
        const auto& folder_path = working_folder_->path();
        auto expected = TRY(payload::probe_download_length(http_, entry->second.url, manifest.setup.download_bytes,
                                                           cancel_, settings_));
        plan_ = engine::build_step_plan(manifest.setup, expected);

        const engine::InstallFolders destinations{folder_path, applications_->path()};
        auto room = TRY(engine::check_install_space(destinations, engine::drives_of(destinations), expected,
                                                    manifest.setup.installed_bytes, settings_.tools.df));
        reporter_.step(plan_, "prepare").report(room, 1.0);
        if (!still_wanted()) return platform::cancelled();

        archive_name_ = payload::archive_name_from_url(entry->second.url);
        auto archive = TRY(fetch_archive(entry->second, release, expected, manifest.setup));
        if (settings_.archive_ready) settings_.archive_ready(folder_path);
        if (!still_wanted()) return platform::cancelled();

        TRY(verify(archive, release));
        if (!still_wanted()) return platform::cancelled();

        auto bundle = TRY(streamed_ ? streamed_->finish(*applications_)
                                    : payload::install_bundle(run_, archive, *applications_, manifest.setup));

        reporter_.step(plan_, "shortcuts").report("Applications", 0.5);
        if (!payload::find_installed_bundle(settings_.system_applications, settings_.home)) {
            return failure(fmt::format(
                "The installer finished but {} is not where it should be. Try running the downloaded "
                "installer by hand: {}",
                engine::PRODUCT_NAME, (working_folder_->path() / archive_name_).string()));
        }
        return bundle;
    }

    bool still_wanted() const { return !cancel_.load(); }

    // The archive, open: from here on it is read only through this descriptor.
    platform::Result<payload::ArchiveFile> fetch_archive(const engine::PlatformEntry& entry,
                                                           const payload::ReleaseIdentity& release,
                                                           std::uint64_t expected, const engine::SetupHints& hints) {
        const payload::ArchiveSpot spot{*working_folder_, archive_name_};
        const auto* list = TRY(signed_parts(entry));
        // An archive signed by a key that did not sign the release information is never kept.
        if (archive_signature_) {
            if (auto kept = payload::reuse_existing_archive(run_, spot, expected, *archive_signature_, release, list)) {
                return std::move(*kept);
            }
        }
        if (!list || !archive_signature_) return payload::download_archive(run_, http_, entry.url, spot, expected);
        // Proven part by part, it is unpacked while it arrives; without a
        // thread for that, it is unpacked once it is all there, as usual.
        frontier_.emplace(cancel_);
        if (auto started = payload::StreamedUnpack::start(run_, *applications_, hints, *frontier_)) {
            streamed_ = std::move(*started);
        }
        const payload::ProvenParts parts{*list, *frontier_};
        auto archive = payload::download_archive(run_, http_, entry.url, spot, expected, &parts);
        if (!archive && archive.error().code() == payload::ReleaseRefusal::parts) {
            // A kept archive that the list refused goes too.
            remove_archive();
            return failure(refusal_text(archive.error()));
        }
        return archive;
    }

    // The archive's list of parts, where signed release information gives
    // one; a list that is unsound refuses the download.
    platform::Result<const payload::ChunkList*> signed_parts(const engine::PlatformEntry& entry) {
        if (settings_.manifest_signatures != engine::ManifestSignatures::required || !entry.chunks) return nullptr;
        auto list = payload::read_chunk_list(*entry.chunks);
        if (!list) {
            remove_archive();
            return failure(refusal_text(list.error()));
        }
        parts_ = std::move(*list);
        return &*parts_;
    }

    platform::Status verify(payload::ArchiveFile& archive, const payload::ReleaseIdentity& release) {
        const auto verifying = reporter_.step(plan_, "verify");
        verifying.report("Checking the signature", 0.2);
        // A genuine archive of another version, Mac or channel is refused all
        // the same: it must be the release the manifest names.
        platform::Status checked = archive_signature_
                                       ? payload::check_release(archive, archive_signature_->signature,
                                                                archive_signature_->public_key, release)
                                       : failure(archive_signature_.error());
        if (!checked) {
            remove_archive();
            return failure(refusal_text(checked.error()));
        }
        verifying.report("Signed by Tessarine ✓", 1.0);
        return {};
    }

    engine::ProgressReporter& reporter_;
    const std::atomic<bool>& cancel_;
    const engine::InstallSettings& settings_;
    // Read once: a long download must not expire what was fresh when it began.
    const std::int64_t started_at_;
    // The archive's signature that is checked and its key, or why none is.
    platform::Result<payload::ArchiveSignature> archive_signature_;
    // One for the whole run: the manifest, the length probe and the download
    // share a connection when they go to the same server.
    platform::HttpClient http_;
    engine::StepPlan plan_;
    std::optional<payload::ApplicationsFolder> applications_;
    std::optional<payload::WorkingFolder> working_folder_;
    std::string archive_name_;
    // Last: they refer to the members above.
    const payload::RunContext run_{reporter_, plan_, cancel_, settings_};
    std::optional<payload::ChunkList> parts_;
    std::optional<payload::VerifiedFrontier> frontier_;
    std::unique_ptr<payload::StreamedUnpack> streamed_;
};

}  // namespace

std::optional<fs::path> run_install(const engine::ProgressSink& sink, const std::atomic<bool>& cancel,
                                    const engine::InstallSettings& settings) {
    // Held until the final record has been sent: an unattended run must not stop for the machine's sleep.
    const platform::KeepAwake awake(fmt::format("Installing {}", engine::PRODUCT_NAME));
    engine::ProgressReporter reporter(sink);
    // Holds the run's locks until the final record has been sent.
    InstallRun run(reporter, cancel, settings);
    auto bundle = run.run();
    if (!bundle) {
        // The flag decides, even when the step that failed had not yet seen it.
        if (bundle.error().is_cancelled() || cancel.load()) {
            reporter.report_error("Setup was cancelled", "Nothing was installed. You can close this window.");
        } else {
            reporter.report_error("Setup could not finish", bundle.error().message());
        }
        return std::nullopt;
    }
    run.remove_archive();
    auto path_text = platform::decode_utf8_lossy(bundle->path.string());
    // Measured by the walk that checked the bundle once it was unpacked: the
    // moves into place change nothing in it, so a second walk would only repeat it.
    reporter.report_done(done_detail(bundle->path, settings), path_text, engine::format_size(bundle->bytes));
    return std::move(bundle->path);
}

}  // namespace app
