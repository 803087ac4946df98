#pragma once

// Small on-disk fixtures for the unpacking and placement tests: a private
// temporary folder, bundle trees, .tar.gz archives made with the system's tar,
// a page channel that keeps what it is sent, and a redirected HOME.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "payload/archive_file.hpp"
#include "payload/unpack.hpp"
#include "platform/process.hpp"
#include "support/scratch.hpp"
#include "support/unpack_tools.hpp"

namespace bundle_fixtures {

namespace fs = std::filesystem;

// Packs the fixtures; the unpacking under test uses tar_under_test().
inline constexpr const char* SYSTEM_TAR = "/usr/bin/tar";
using test_support::inflater_under_test;
using test_support::tar_under_test;

// The temporary folder and file helpers every test shares.
using TempFolder = test_support::ScratchFolder;
using test_support::read_file;
using test_support::write_file;

// A bundle folder named like the product's, inside `parent`, marked with `marker`.
inline fs::path make_bundle(const fs::path& parent, const std::string& marker, bool with_info_plist = true) {
    auto bundle = parent / engine::BUNDLE_NAME;
    write_file(bundle / "Contents" / "MacOS" / "Tessarine Studio", "binary " + marker);
    write_file(bundle / "Contents" / "Resources" / "marker.txt", marker);
    if (with_info_plist) write_file(bundle / "Contents" / "Info.plist", "<plist>" + marker + "</plist>");
    return bundle;
}

// "new.app", "old.app" and so on read back through this.
inline std::string bundle_marker(const fs::path& bundle) {
    return read_file(bundle / "Contents" / "Resources" / "marker.txt");
}

// Packs everything inside `source` (its top-level entries) into a gzip tar.
inline void pack(const fs::path& source, const fs::path& archive) {
    std::vector<std::string> arguments{"-czf", archive.string(), "-C", source.string()};
    for (const auto& entry : fs::directory_iterator(source)) arguments.push_back(entry.path().filename().string());
    auto status = platform::run_and_wait(SYSTEM_TAR, arguments);
    if (!status || !status->succeeded()) throw std::runtime_error("tar could not pack the fixture");
}

// An archive of one bundle, made in `work`.
inline fs::path bundle_archive(const fs::path& work, const std::string& marker, bool with_info_plist = true) {
    auto source = work / ("source-" + marker);
    make_bundle(source, marker, with_info_plist);
    auto archive = work / (marker + ".tar.gz");
    pack(source, archive);
    return archive;
}

// The archive at `path`, open as the unpacking reads it.
inline payload::ArchiveFile open_archive_file(const fs::path& path) {
    auto archive = payload::open_archive(AT_FDCWD, path.string());
    if (!archive) throw std::runtime_error("cannot open " + path.string() + ": " + archive.error().message());
    return std::move(*archive);
}

// Half of a real archive: gzip and tar both stop at the cut.
inline fs::path corrupt_archive(const fs::path& work) {
    auto whole = bundle_archive(work, "whole");
    auto text = read_file(whole);
    auto archive = work / "corrupt.tar.gz";
    write_file(archive, text.substr(0, text.size() / 2));
    return archive;
}

// Keeps every record sent to the page, from any thread.
using test_support::RecordingChannel;

// Names directly inside `folder`, sorted, so a test can say exactly what is there.
inline std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace bundle_fixtures
