#pragma once

// Whether the machine offers a GPU for the web view's rendering.

#include <filesystem>

namespace shell {

// Whether the machine offers a GPU for rendering: a DRM render node
// (renderD*) in `dri`. Without one, OpenGL falls back to a software
// rasteriser that costs more processor time than drawing without it.
bool has_render_node(const std::filesystem::path& dri = "/dev/dri");

}  // namespace shell
