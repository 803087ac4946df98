#include "engine/disk.hpp"

#include <fmt/format.h>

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

}  // namespace

std::uint64_t bytes_needed(std::uint64_t expected_length, std::uint64_t installed_bytes) {
    std::uint64_t sum = 0;
    if (__builtin_add_overflow(expected_length, installed_bytes, &sum) ||
        __builtin_add_overflow(sum, DISK_RESERVE, &sum)) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return sum;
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
    if (fields.size() < 4) return std::nullopt;
    auto blocks = parse_unsigned_decimal(fields[3]);
    std::uint64_t bytes = 0;
    if (!blocks || __builtin_mul_overflow(*blocks, 1024u, &bytes)) return std::nullopt;
    return bytes;
}

platform::Result<std::string> check_disk_space(const std::filesystem::path& folder, std::uint64_t needed,
                                               const std::string& df_path) {
    std::optional<std::uint64_t> free;
    if (auto df = platform::run_and_capture(df_path, {"-Pk", folder.string()})) {
        free = parse_df_available(df->standard_output);
    }
    // Without a usable answer the run goes on: df tells us nothing, so the
    // check must not stop an installation that may well fit.
    if (!free) return fmt::format("Free space unknown · {} needed", format_size(needed));
    if (*free < needed) {
        return platform::failure(fmt::format("Not enough room. {} needs about {} free and this drive has {}.",
                                             PRODUCT_NAME, format_size(needed), format_size(*free)));
    }
    return fmt::format("{} free · {} needed", format_size(*free), format_size(needed));
}

}  // namespace engine
