/*
 * Plans a release archive from an app bundle and the publisher's stage description. It reads and
 * checks the stages, then walks the bundle without following links and hands each file or link to
 * the first stage whose paths claim it, or else to the one stage without paths. Along the way it
 * totals the installed bytes and the expected GNU tar size. Folders and each stage's entries are
 * sorted, so the same bundle always gives the same plan.
 */
#include "release/package.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

#include "engine/progress.hpp"
#include "release/bundle_names.hpp"

namespace release {
namespace {

namespace fs = std::filesystem;
using platform::failure;
using platform::Result;

// An absent optional field gives an empty string. A present field that is not a string fails, even
// when the field is optional.
Result<std::string> string_field(const nlohmann::json& stage, const char* name, bool required) {
    if (!stage.contains(name)) {
        if (required) return failure(fmt::format("a stage has no `{}`", name));
        return std::string();
    }
    if (!stage[name].is_string()) return failure(fmt::format("a stage's `{}` is not a string", name));
    return stage[name].get<std::string>();
}

Result<std::vector<std::string>> stage_paths(const nlohmann::json& list, const std::string& key) {
    if (!list.is_array()) return failure(fmt::format("the `paths` of stage `{}` is not an array", key));
    std::vector<std::string> paths;
    for (const auto& item : list) {
        if (!item.is_string()) return failure(fmt::format("stage `{}` has a path that is not a string", key));
        std::string path = item.get<std::string>();
        while (path.ends_with('/')) path.pop_back();
        const fs::path parsed(path);
        // Any ".." component is refused, even one that would stay inside after normalising, such
        // as "Contents/../Contents".
        const bool climbs = std::any_of(parsed.begin(), parsed.end(), [](const fs::path& p) { return p == ".."; });
        if (path.empty() || parsed.is_absolute() || climbs) {
            return failure(fmt::format("stage `{}` has the path \"{}\", which is not inside the bundle", key,
                                       item.get<std::string>()));
        }
        paths.push_back(path);
    }
    return paths;
}

Result<StageDescription> read_stage(const nlohmann::json& stage) {
    if (!stage.is_object()) return failure("every stage must be a JSON object");
    StageDescription description;
    auto key = TRY(string_field(stage, "key", true));
    auto title = TRY(string_field(stage, "title", true));
    auto detail = TRY(string_field(stage, "detail", false));
    description.key = key;
    description.title = title;
    description.detail = detail;
    // A `key` that is present but "" passes string_field and is refused here.
    if (description.key.empty()) return failure("a stage has an empty `key`");
    // Leaving out `paths` marks the stage that takes the remaining files. An empty array gives a
    // stage that claims nothing.
    if (stage.contains("paths")) {
        auto paths = TRY(stage_paths(stage["paths"], description.key));
        description.paths = std::move(paths);
    }
    return description;
}

bool claims(const std::string& stage_path, const std::string& inside) {
    // Matches the path itself or anything below it. The '/' test keeps "Contents/Res" from
    // claiming "Contents/Resources". The index is in range because a string that starts with
    // stage_path but is not equal to it is longer.
    return inside == stage_path || (inside.starts_with(stage_path) && inside[stage_path.size()] == '/');
}

// The index of the stage that packs `inside` (a path inside the bundle), or nothing.
std::optional<std::size_t> stage_for(const std::vector<PackedStage>& stages, const std::string& inside) {
    std::optional<std::size_t> rest;
    // Stages are tried in description order and the first claim wins. The stage without paths is
    // remembered and is used only when no stage claims the path.
    for (std::size_t i = 0; i < stages.size(); ++i) {
        const auto& paths = stages[i].description.paths;
        if (!paths) {
            rest = i;
            continue;
        }
        for (const auto& path : *paths) {
            if (claims(path, inside)) return i;
        }
    }
    return rest;
}

platform::Status check_bundle(const fs::path& bundle) {
    const std::string expected = fmt::format("{}.app", engine::PRODUCT_NAME);
    std::error_code error;
    // The error_code overloads report a missing or unreadable path as false instead of throwing.
    if (!fs::is_directory(bundle, error)) return failure(fmt::format("{} is not a folder", bundle.string()));
    if (bundle.filename() != expected) {
        return failure(fmt::format("the bundle folder must be named \"{}\", as the setup program installs it",
                                   expected));
    }
    if (!fs::is_regular_file(bundle / "Contents" / "Info.plist", error)) {
        return failure(fmt::format("{} has no Contents/Info.plist", bundle.string()));
    }
    return {};
}

platform::Status check_stage_descriptions(const std::vector<StageDescription>& stages) {
    std::set<std::string> keys;
    int without_paths = 0;
    for (const auto& stage : stages) {
        // Duplicate keys are refused.
        if (!keys.insert(stage.key).second) return failure(fmt::format("the stage key `{}` appears twice", stage.key));
        if (!stage.paths) ++without_paths;
    }
    if (stages.empty()) return failure("the stage description lists no stages");
    if (without_paths > 1) return failure("only one stage may leave out `paths` (it takes the remaining files)");
    return {};
}

// What one entry adds to a GNU-format tar: its header, a long-name entry for
// a name (or link target) over 100 bytes, its content in 512-byte blocks.
std::uint64_t tar_entry_bytes(std::size_t name_length, std::size_t target_length, std::uint64_t content_bytes) {
    // Example: a 120-byte name with 1000 bytes of content gives a 512-byte header, plus 512 + 512
    // for the long name, plus 1024 for the content, 2560 in all. Names of up to 100 bytes add
    // nothing.
    constexpr std::uint64_t BLOCK = 512;
    constexpr std::size_t NAME_FIELD = 100;
    const auto blocks = [](std::uint64_t bytes) { return (bytes + BLOCK - 1) / BLOCK * BLOCK; };
    const auto long_name = [&](std::size_t length) { return length > NAME_FIELD ? BLOCK + blocks(length + 1) : 0; };
    return BLOCK + long_name(name_length) + long_name(target_length) + blocks(content_bytes);
}

// Both tars end with two zero blocks and fill the last 10240-byte record.
std::uint64_t tar_archive_bytes(std::uint64_t entry_bytes) {
    constexpr std::uint64_t RECORD = 20 * 512;
    // Example: 9000 bytes of entries plus the 1024-byte end blocks make 10024, which rounds up to
    // 10240. 9300 bytes give 10324, which rounds up to 20480.
    return (entry_bytes + 2 * 512 + RECORD - 1) / RECORD * RECORD;
}

platform::Status add_entry(PackagePlan& plan, BundleNames& names, const fs::directory_entry& entry,
                           const fs::path& parent) {
    // `packed` starts with the bundle's own folder name because tar stores it that way. `inside`
    // is relative to the bundle and is used for stage matching and name checks.
    const std::string packed = entry.path().lexically_relative(parent).generic_string();
    const std::string inside = entry.path().lexically_relative(plan.bundle).generic_string();
    // Every entry, folders included, goes through the name check before anything is recorded, so a
    // clashing name stops the plan.
    if (auto ok = names.add(inside); !ok) return ok;
    const auto status = entry.symlink_status();
    if (fs::is_directory(status)) {
        plan.folders.push_back(packed);
        // The added '/' counts toward the 100-byte long-name limit.
        plan.tar_bytes += tar_entry_bytes(packed.size() + 1, 0, 0);  // tar names a folder with a final '/'
        return {};
    }
    if (!fs::is_regular_file(status) && !fs::is_symlink(status)) {
        return failure(fmt::format("{} is neither a file, a folder nor a link", entry.path().string()));
    }
    // Only files and links are given to stages. Folders go into plan.folders, which the archive
    // writes before any file.
    auto stage = stage_for(plan.stages, inside);
    if (!stage) return failure(fmt::format("{} belongs to no stage", inside));
    plan.stages[*stage].entries.push_back(packed);
    // Links count nothing, just as the setup program measures the unpacked tree.
    if (fs::is_regular_file(status)) {
        const auto size = entry.file_size();
        plan.stages[*stage].bytes += size;
        plan.installed_bytes += size;
        plan.tar_bytes += tar_entry_bytes(packed.size(), 0, size);
    } else {
        std::error_code unreadable;
        const auto target = fs::read_symlink(entry.path(), unreadable);
        plan.tar_bytes += tar_entry_bytes(packed.size(), target.native().size(), 0);
    }
    return {};
}

}  // namespace

Result<std::vector<StageDescription>> read_stage_description(std::string_view json_text) {
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(json_text);
    } catch (const nlohmann::json::parse_error& error) {
        return failure(fmt::format("the stage description is not JSON: {}", error.what()));
    }
    if (!document.is_array()) return failure("the stage description must be a JSON array of stages");
    std::vector<StageDescription> stages;
    // The array's order becomes the order of stages in the plan and decides which stage wins a
    // path that two stages claim.
    for (const auto& item : document) {
        auto stage = TRY(read_stage(item));
        stages.push_back(std::move(stage));
    }
    return stages;
}

Result<PackagePlan> plan_package(const fs::path& bundle_path, const std::vector<StageDescription>& stages) {
    // A trailing slash, as in "build/X.app/", leaves an empty filename after normalising, so the
    // next line falls back to the parent path, which is the bundle folder.
    const fs::path bundle = fs::absolute(bundle_path).lexically_normal();
    const fs::path clean = bundle.has_filename() ? bundle : bundle.parent_path();
    TRY(check_bundle(clean));
    TRY(check_stage_descriptions(stages));

    PackagePlan plan;
    plan.bundle = clean;
    plan.folders.push_back(clean.filename().generic_string());
    // The bundle folder is counted as the first tar entry, with its final '/'.
    plan.tar_bytes = tar_entry_bytes(plan.folders.front().size() + 1, 0, 0);
    for (const auto& description : stages) plan.stages.push_back({description, 0, {}});

    BundleNames names;
    std::error_code error;
    // directory_options::none does not descend into linked folders. A listing error ends the loop
    // and is reported after it.
    fs::recursive_directory_iterator walk(clean, fs::directory_options::none, error);
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        TRY(add_entry(plan, names, *walk, clean.parent_path()));
    }
    if (error) return failure(fmt::format("could not list {}: {}", clean.string(), error.message()));
    // The end blocks and record padding are added once, after every entry is summed.
    plan.tar_bytes = tar_archive_bytes(plan.tar_bytes);

    // Deterministic archives: the same bundle packs the same way every time.
    std::sort(plan.folders.begin() + 1, plan.folders.end());
    for (auto& stage : plan.stages) std::sort(stage.entries.begin(), stage.entries.end());
    return plan;
}

}  // namespace release
