// The one place that picks the toolkit backend for this build.

#include "platform/shell/core.hpp"

#if defined(TESSARINE_SHELL_COCOA)
#include "platform/shell/cocoa_backend.hpp"
#elif defined(TESSARINE_SHELL_WEBKITGTK)
#include "platform/shell/webkitgtk_backend.hpp"
#else
#error "no web-view backend chosen for this build"
#endif

namespace platform::shell {

std::unique_ptr<Backend> make_backend(AppCore& core) {
#if defined(TESSARINE_SHELL_COCOA)
    return std::make_unique<CocoaBackend>(core);
#else
    return std::make_unique<WebKitGtkBackend>(core);
#endif
}

}  // namespace platform::shell
