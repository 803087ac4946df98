#include "app/window_config.hpp"

#include <algorithm>

#include "app/page_files.hpp"

// Build settings of the shell's CMake project; absent in a build without the window.
#ifndef TESSARINE_DEV_URL
#define TESSARINE_DEV_URL ""
#endif
#ifndef TESSARINE_PAGE_CONSOLE
#define TESSARINE_PAGE_CONSOLE 0
#endif

namespace app {

shell::WindowConfig window_config() {
    shell::WindowConfig window;
    window.label = MAIN_WINDOW;
    window.title = WINDOW_TITLE;
    window.width = 1000;
    window.height = 744;
    window.centred = true;
    window.visible = false;  // the set-up hook shows it
    window.focus = true;
    window.resizable = false;
    window.maximizable = false;
    window.minimizable = true;
    window.closable = true;
    window.decorations = false;
    window.shadow = true;
    window.theme = shell::Theme::Dark;
    window.accept_first_mouse = false;
    window.page = "index.html";
    // The page's own backdrop (the body's background in page/src/styles/theme.css),
    // so that the window never stands there grey while the page loads.
    window.background = PAGE_BACKDROP;
    return window;
}

shell::AppConfig app_config() {
    shell::AppConfig config;
    config.product_name = WINDOW_TITLE;
    config.version = engine::SETUP_VERSION;
    config.identifier = engine::SETUP_IDENTIFIER;
    config.windows = {window_config()};
    config.dev_url = TESSARINE_DEV_URL;
    config.content_security_policy = CONTENT_SECURITY_POLICY;
    config.granted_window_operations = {"minimize", "startDragging"};
    config.page_console_to_stdout = TESSARINE_PAGE_CONSOLE;
    // The walkthrough gives way to the installation when both want the processor.
    config.page_priority = shell::PagePriority::Low;
    return config;
}

platform::Result<shell::Context> generate_context() {
    auto files = embedded_page_files();
    bool has_index = std::ranges::any_of(files, [](const auto& file) { return file.path == "/index.html"; });
    if (!has_index) return platform::failure("the embedded page has no /index.html");
    return shell::Context{app_config(), files};
}

}  // namespace app
