#include "payload/signature.hpp"

// Placeholder until signature verification lands.
namespace payload {
platform::Status verify_archive(const std::filesystem::path&, std::string_view, std::string_view) { return platform::failure("not built"); }
}  // namespace payload
