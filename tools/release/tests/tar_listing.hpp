#pragma once

// A listing of a tar's headers as they are stored, for the tests.

#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

namespace release::testing {

// One 512-byte header of a tar as it is stored, long-name and pax headers
// included (which `tar --list` hides).
struct TarHeader {
    char type = 0;  // '0' file, '2' link, '5' folder, 'L'/'K' long names, 'x'/'g' pax
    std::string name;
    std::string uid;  // the octal fields as written
    std::string gid;
    std::string user_name;
    std::string group_name;
};

// The whole uncompressed content of a gzip file.
inline std::string gunzipped(const std::filesystem::path& archive) {
    std::string bytes;
    gzFile in = gzopen(archive.c_str(), "rb");
    if (in == nullptr) return bytes;
    char buffer[65536];
    for (int count; (count = gzread(in, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(count));
    gzclose(in);
    return bytes;
}

inline std::vector<TarHeader> tar_headers(const std::string& tar) {
    const auto field = [&](std::size_t at, std::size_t offset, std::size_t length) {
        std::string value = tar.substr(at + offset, length);
        return value.substr(0, value.find('\0'));
    };
    std::vector<TarHeader> headers;
    for (std::size_t at = 0; at + 512 <= tar.size();) {
        if (tar.compare(at, 512, std::string(512, '\0')) == 0) break;
        headers.push_back({tar[at + 156], field(at, 0, 100), field(at, 108, 8), field(at, 116, 8), field(at, 265, 32),
                           field(at, 297, 32)});
        const auto size = std::stoull(field(at, 124, 12), nullptr, 8);
        at += 512 + (size + 511) / 512 * 512;
    }
    return headers;
}

}  // namespace release::testing
