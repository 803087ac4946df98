#include "release/tar_program.hpp"

#include <fmt/format.h>

#include "platform/process.hpp"

namespace release {

platform::Result<TarProgram> identify_tar(const std::string& path) {
    auto version = platform::run_and_capture(path, {"--version"});
    if (!version) return platform::failure(fmt::format("could not run {}: {}", path, version.error()));
    if (!version->status.succeeded()) return platform::failure(fmt::format("could not run {}: it ended with an error", path));
    const auto& output = version->standard_output;
    const std::string first_line = output.substr(0, output.find('\n'));
    // "tar (GNU tar) 1.34"; "bsdtar 3.6.2 - libarchive 3.6.2 zlib/1.2.13 ...".
    if (first_line.find("(GNU tar)") != std::string::npos) return TarProgram{path, TarFlavour::gnu};
    if (first_line.starts_with("bsdtar ")) return TarProgram{path, TarFlavour::bsd};
    return platform::failure(
        fmt::format("{} is neither GNU tar nor bsdtar (its --version says \"{}\")", path, first_line));
}

std::vector<std::string> tar_create_arguments(const TarProgram& tar, const std::filesystem::path& directory,
                                              const std::filesystem::path& list_file) {
    std::vector<std::string> arguments{"--create", "--file", "-"};
    if (tar.flavour == TarFlavour::gnu) {
        // Named although it is the default, which a build of GNU tar may change.
        arguments.insert(arguments.end(), {"--format=gnu", "--owner=0", "--group=0", "--numeric-owner"});
    } else {
        // NOTE: bsdtar's default, pax, stores non-ASCII names as UTF-8 that
        // bsdtar in the C locale refuses to unpack ("Pathname can't be
        // converted from UTF-8 to current locale"); GNU format stores the bytes.
        arguments.insert(arguments.end(), {"--format", "gnutar", "--uid", "0", "--gid", "0", "--numeric-owner",
                                           "--no-mac-metadata", "--no-xattrs", "--no-acls", "--no-fflags"});
    }
    // NOTE: --directory must come before --files-from, and --null before it too.
    arguments.insert(arguments.end(), {"--directory", directory.string(), "--no-recursion", "--null", "--files-from",
                                       list_file.string()});
    return arguments;
}

}  // namespace release
