#include "engine/disk.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "engine/progress.hpp"
#include "platform/process.hpp"
#include "platform/utf8.hpp"

namespace engine {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n'; }

std::vector<std::string_view> split_fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_space(line[i])) ++i;
        auto start = i;
        while (i < line.size() && !is_space(line[i])) ++i;
        if (i > start) fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

std::optional<std::string_view> second_line(std::string_view text) {
    auto first_end = text.find('\n');
    if (first_end == std::string_view::npos) return std::nullopt;
    auto rest = text.substr(first_end + 1);
    auto line = rest.substr(0, rest.find('\n'));
    if (line.empty() && rest.empty()) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// "75%": the capacity column of the POSIX format.
bool is_capacity(std::string_view field) {
    if (field.size() < 2 || field.back() != '%') return false;
    field.remove_suffix(1);
    return std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A block count as df prints it, or "-" where it cannot tell.
bool is_block_count(std::string_view field) { return field == "-" || parse_unsigned_decimal(field).has_value(); }

// The free space of the drive that holds `folder`, as df tells it.
std::optional<std::uint64_t> free_space(const std::filesystem::path& folder, const std::string& df_path) {
    auto df = platform::run_and_capture(df_path, {"-Pk", folder.string()});
    if (!df) return std::nullopt;
    return parse_df_available(df->standard_output);
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    std::uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
}

// One drive's share of the check: what it has, and what must go there.
struct DriveRoom {
    std::optional<std::uint64_t> free;
    std::uint64_t needed = 0;

    // Not knowing is not "no room": df tells us nothing, so the check must
    // not stop an installation that may well fit.
    bool enough() const { return !free || *free >= needed; }
};

// "238.4 GB free · 4.0 GB needed"; `unknown` stands in for the free figure.
std::string room_text(const DriveRoom& room, std::string_view unknown) {
    if (!room.free) return fmt::format("{} · {} needed", unknown, format_size(room.needed));
    return fmt::format("{} free · {} needed", format_size(*room.free), format_size(room.needed));
}

}  // namespace

std::uint64_t bytes_needed(std::uint64_t expected_length, std::uint64_t installed_bytes) {
    return saturating_add(saturating_add(expected_length, installed_bytes), DISK_RESERVE);
}

std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        if (__builtin_mul_overflow(value, 10u, &value) ||
            __builtin_add_overflow(value, static_cast<std::uint64_t>(c - '0'), &value)) {
            return std::nullopt;
        }
    }
    return value;
}

std::optional<std::uint64_t> parse_df_available(std::string_view df_output) {
    auto text = platform::decode_utf8_lossy(df_output);
    auto line = second_line(text);
    if (!line) return std::nullopt;
    auto fields = split_fields(*line);
    // NOTE: the device name ("Scratch Disk") and the mount point
    // ("/Volumes/Scratch Disk") may both hold spaces, so neither end of the
    // line can be counted from. The capacity column is: the first "N%" that
    // follows three block counts and at least one field of the device's name.
    for (std::size_t capacity = 4; capacity < fields.size(); ++capacity) {
        if (!is_capacity(fields[capacity]) || !is_block_count(fields[capacity - 3]) ||
            !is_block_count(fields[capacity - 2]) || !is_block_count(fields[capacity - 1])) {
            continue;
        }
        auto blocks = parse_unsigned_decimal(fields[capacity - 1]);
        std::uint64_t bytes = 0;
        if (!blocks || __builtin_mul_overflow(*blocks, 1024u, &bytes)) return std::nullopt;
        return bytes;
    }
    return std::nullopt;
}

platform::Result<std::string> check_disk_space(const std::filesystem::path& folder, std::uint64_t needed,
                                               const std::string& df_path) {
    const DriveRoom room{free_space(folder, df_path), needed};
    if (!room.enough()) {
        return platform::failure(fmt::format("Not enough room. {} needs about {} free and this drive has {}.",
                                             PRODUCT_NAME, format_size(needed), format_size(*room.free)));
    }
    return room_text(room, "Free space unknown");
}

Drives drives_of(const InstallFolders& folders) {
    struct stat working {}, applications {};
    if (::stat(folders.working.c_str(), &working) != 0 || ::stat(folders.applications.c_str(), &applications) != 0) {
        return Drives::shared;
    }
    return working.st_dev == applications.st_dev ? Drives::shared : Drives::separate;
}

platform::Result<std::string> check_install_space(const InstallFolders& folders, Drives drives,
                                                  std::uint64_t expected_length, std::uint64_t installed_bytes,
                                                  const std::string& df_path) {
    if (drives == Drives::shared) {
        return check_disk_space(folders.working, bytes_needed(expected_length, installed_bytes), df_path);
    }
    // The archive stays in the working folder while the application is
    // unpacked beside its final place, so each drive holds only its own part.
    const DriveRoom download{free_space(folders.working, df_path),
                             expected_length != 0 ? expected_length : DISK_RESERVE};
    if (!download.enough()) {
        return platform::failure(
            fmt::format("Not enough room. The download needs about {} free in {} and that drive has {}.",
                        format_size(download.needed), folders.working.string(), format_size(*download.free)));
    }
    const DriveRoom application{free_space(folders.applications, df_path),
                                saturating_add(installed_bytes, DISK_RESERVE)};
    if (!application.enough()) {
        return platform::failure(fmt::format("Not enough room. {} needs about {} free in {} and that drive has {}.",
                                             PRODUCT_NAME, format_size(application.needed),
                                             folders.applications.string(), format_size(*application.free)));
    }
    return fmt::format("Download: {} — Applications: {}", room_text(download, "free space unknown"),
                       room_text(application, "free space unknown"));
}

}  // namespace engine
