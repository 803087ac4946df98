#include "engine/manifest.hpp"

// Placeholder until the manifest reader lands.
namespace engine {
SetupHints default_setup_hints() { return {}; }
platform::Result<Manifest> read_manifest(std::string_view) { return platform::failure("manifest reader not built"); }
}  // namespace engine
