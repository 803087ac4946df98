#pragma once

// The plan of a release package: its bundle, its stages and their sizes.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace release {

// One unpacking stage as the publisher describes it. `paths` are folders or
// files inside the bundle ("Contents/Frameworks"); a stage without `paths`
// takes every file that no other stage claims.
struct StageDescription {
    std::string key;
    std::string title;
    std::string detail;
    std::optional<std::vector<std::string>> paths;
};

// Reads the stage description: a JSON array of objects with `key`, `title`,
// optional `detail` and optional `paths` (array of strings).
[[nodiscard]] platform::Result<std::vector<StageDescription>> read_stage_description(std::string_view json_text);

struct PackedStage {
    StageDescription description;
    std::uint64_t bytes = 0;               // regular files only, as the unpacked tree is measured
    std::vector<std::string> entries;      // relative to the bundle's parent folder
};

// What goes into the archive and in which order: every folder first (they add
// no bytes), then the files stage by stage, so the unpacked tree grows in the
// order the stages are announced.
struct PackagePlan {
    std::filesystem::path bundle;
    std::vector<std::string> folders;      // relative to the bundle's parent, the bundle itself first
    std::vector<PackedStage> stages;
    std::uint64_t installed_bytes = 0;
    // The uncompressed tar's size in GNU format, headers and long names
    // included, for the progress of packing; a file with several hard links
    // is counted each time, which tar stores once.
    std::uint64_t tar_bytes = 0;
};

// Walks the bundle without following links. Fails when the folder is not
// "{product}.app" with a regular Contents/Info.plist, a stage description is
// inconsistent, a file belongs to no stage, or a name would not unpack as
// the same tree on a Mac (BundleNames).
[[nodiscard]] platform::Result<PackagePlan> plan_package(const std::filesystem::path& bundle,
                                                         const std::vector<StageDescription>& stages);

}  // namespace release
