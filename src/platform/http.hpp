#pragma once

// The HTTP client: requests, their options and their responses.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace platform {

// The proxy a request goes through, in libcurl's own forms.
struct HttpProxy {
    // "http://host:port", "host:port" (HTTP), "socks5h://host:port" and the
    // like; empty: no proxy, every request connects directly.
    std::string url;
    // The hosts reached directly all the same: names, domains (a leading
    // dot, or none, also covers their subdomains), addresses and address
    // ranges, separated by commas; "*" for every host.
    std::string no_proxy;
};

struct HttpOptions {
    std::string user_agent;
    std::chrono::milliseconds connect_timeout{30'000};
    // Zero means no limit. The overall limit covers the whole request,
    // body included; the read limit bounds each wait for more body bytes.
    std::chrono::milliseconds overall_timeout{0};
    std::chrono::milliseconds read_timeout{0};
    // Bytes per second that the response must keep up over each span of the
    // read limit (zero, or no read limit: not checked), so that a trickle
    // counts as a stall although bytes keep arriving.
    std::uint64_t minimum_rate = 0;
    long max_redirects = 5;
    std::string ca_bundle;  // PEM file trusted instead of the system store; empty: system store
    // Applied to the request and to every redirect it follows, each by its
    // own host. The environment is not read here: the program's entry reads
    // the system's proxy once (system_proxy.hpp).
    HttpProxy proxy;
    // Looked at on every wait, at least every 200 ms, while connecting,
    // waiting for the headers and reading the body: once it is set the
    // request or read fails. Null: nothing but the limits stops the request.
    const std::atomic<bool>* cancel = nullptr;
    // Looked at as `cancel` is, for a caller that gives up on the response
    // for a reason of its own (a part of the body failed its check): the
    // request or read then fails as cancelled too.
    const std::atomic<bool>* give_up = nullptr;
};

// A response whose headers have arrived and whose status was below 400.
// The body is read in chunks, exactly as the server sent the entity body.
class HttpResponse {
public:
    class Transfer;
    explicit HttpResponse(std::unique_ptr<Transfer> transfer);
    HttpResponse(HttpResponse&&) noexcept;
    HttpResponse& operator=(HttpResponse&&) noexcept;
    ~HttpResponse();

    long status() const;
    // The named header of the final response (case-insensitive name), value trimmed.
    std::optional<std::string> header(std::string_view name) const;

    // Fills at most `buffer.size()` bytes; 0 means the body has ended.
    [[nodiscard]] Result<std::size_t> read(std::span<char> buffer);
    // Reads the rest of the body; fails when it exceeds `limit` bytes.
    [[nodiscard]] Result<std::string> read_all(std::size_t limit);

private:
    std::unique_ptr<Transfer> transfer_;
};

// Requests made through one client share its connections: a request to a
// server that an earlier request of the client reached, with the same TLS
// settings, goes over the connection that request left open, as a browser's
// would (on a real network every new TLS connection costs round trips before
// the first byte). Each request keeps all of its own rules: TLS
// verification, redirects, time-outs, the read limit and the minimum rate.
// A client and its responses are used by one thread at a time; a response
// may outlive its client.
class HttpClient {
public:
    class Connections;
    HttpClient();
    ~HttpClient();
    HttpClient(HttpClient&&) noexcept;
    HttpClient& operator=(HttpClient&&) noexcept;
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Each fails with a one-line description that names the cause:
    // connection, TLS, time-out, too many redirects, a redirect off HTTPS, a
    // status of 400 or more (naming the status and the address), a proxy
    // that refused to connect (naming its status), cancellation, a setting
    // the HTTP library refused, or a library older than the program supports
    // (see curl_setup.hpp).
    [[nodiscard]] Result<HttpResponse> get(const std::string& url, const HttpOptions& options);
    [[nodiscard]] Result<HttpResponse> head(const std::string& url, const HttpOptions& options);

private:
    std::shared_ptr<Connections> connections_;
};

// One request on a client of its own, and so on a connection of its own.
[[nodiscard]] Result<HttpResponse> http_get(const std::string& url, const HttpOptions& options);
[[nodiscard]] Result<HttpResponse> http_head(const std::string& url, const HttpOptions& options);

}  // namespace platform
