#pragma once

// The setup page's files as compiled into the program.

#include <span>

#include "shell/embedded_file.hpp"

namespace app {

// The setup page compiled into this program (generated at build time from
// the page's build output).
std::span<const shell::EmbeddedFile> embedded_page_files();

}  // namespace app
