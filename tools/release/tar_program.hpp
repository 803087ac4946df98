#pragma once

// Which tar the release tool runs, GNU tar or bsdtar.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace release {

enum class TarFlavour { gnu, bsd };

struct TarProgram {
    std::string path;
    TarFlavour flavour;
};

// Asks the program itself (`--version`, run with the tool environment) whether
// it is GNU tar or bsdtar (libarchive's, a Mac's /usr/bin/tar). Fails when it
// cannot be run or is neither.
[[nodiscard]] platform::Result<TarProgram> identify_tar(const std::string& path);

// The arguments that make `tar` write to standard output the uncompressed
// tar of the NUL-separated names in `list_file`, taken relative to
// `directory` in that order, folders without their content. Either flavour
// writes the same kind of archive: GNU format (no pax headers, so every tar
// on every locale unpacks the names byte for byte), owner and group 0
// without names (never the publisher's account), and no extended
// attributes, ACLs, file flags or Mac metadata.
std::vector<std::string> tar_create_arguments(const TarProgram& tar, const std::filesystem::path& directory,
                                              const std::filesystem::path& list_file);

}  // namespace release
