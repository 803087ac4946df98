// The one place that picks the toolkit backend for this build. WebKitGTK is
// the only backend there is; docs/shell.md says where a macOS one would go.

#include "shell/core.hpp"

#if defined(TESSARINE_SHELL_WEBKITGTK)
#include "shell/webkitgtk_backend.hpp"
#else
#error "no web-view backend chosen for this build"
#endif

namespace shell {

std::unique_ptr<Backend> make_backend(AppCore& core) { return std::make_unique<WebKitGtkBackend>(core); }

}  // namespace shell
