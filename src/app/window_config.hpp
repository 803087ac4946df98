#pragma once

// The setup window and the security policy of the page it shows.

#include "engine/product.hpp"
#include "platform/result.hpp"
#include "shell/shell.hpp"

namespace app {

inline constexpr const char* MAIN_WINDOW = "main";
inline constexpr const char* WINDOW_TITLE = engine::SETUP_NAME;

// The page may load its own scripts and style sheets, images from itself and
// data: URLs, and open no connection: its calls travel as script messages,
// which need no connect-src.
inline constexpr const char* CONTENT_SECURITY_POLICY =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
    "connect-src 'none'";

// The colour behind everything on the page; the window shows it until the page paints.
inline constexpr const char* PAGE_BACKDROP = "#0a0a0b";

// The one frameless, fixed-size, dark window, created hidden.
shell::WindowConfig window_config();

shell::AppConfig app_config();

// The configuration and the embedded page. Fails when the page has no index.html.
[[nodiscard]] platform::Result<shell::Context> generate_context();

}  // namespace app
