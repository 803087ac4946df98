/*
 * Scans a directory for an entry whose name begins with renderD; a listing error ends the scan and
 * counts as none found.
 */
#include "shell/gpu.hpp"

#include <system_error>

namespace shell {

bool has_render_node(const std::filesystem::path& dri) {
    std::error_code error;
    for (std::filesystem::directory_iterator entry(dri, error), end; !error && entry != end; entry.increment(error)) {
        if (entry->path().filename().string().starts_with("renderD")) return true;
    }
    return false;
}

}  // namespace shell
