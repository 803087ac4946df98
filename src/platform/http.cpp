#include "platform/http.hpp"

// Placeholder until the HTTP client lands.
namespace platform {
class HttpResponse::Transfer {};
HttpResponse::HttpResponse(std::unique_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
HttpResponse::HttpResponse(HttpResponse&&) noexcept = default;
HttpResponse& HttpResponse::operator=(HttpResponse&&) noexcept = default;
HttpResponse::~HttpResponse() = default;
long HttpResponse::status() const { return 0; }
std::optional<std::string> HttpResponse::header(std::string_view) const { return std::nullopt; }
Result<std::size_t> HttpResponse::read(std::span<char>) { return failure("HTTP client not built"); }
Result<std::string> HttpResponse::read_all(std::size_t) { return failure("HTTP client not built"); }
Result<HttpResponse> http_get(const std::string&, const HttpOptions&) { return failure("HTTP client not built"); }
Result<HttpResponse> http_head(const std::string&, const HttpOptions&) { return failure("HTTP client not built"); }
}  // namespace platform
