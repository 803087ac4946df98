#include "platform/http.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/curl_setup.hpp"
#include "platform/text.hpp"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// The transfer's own buffer, kept for bytes beyond the caller's.
constexpr std::size_t OVERFLOW_RESERVE = 256 * 1024;
// Upper bound of one wait in curl_multi_poll, so that libcurl's own timers
// (connect and overall limits) are serviced even when nothing arrives.
constexpr long LONGEST_POLL_MS = 1000;
// Upper bound of one wait while a cancellation flag is being watched: a
// stalled server must not keep a cancelled run waiting.
constexpr long CANCEL_POLL_MS = 200;

// Whether libcurl can be used: started once, and recent enough.
const Status& library_ready() {
    // NOTE: curl_global_init is not thread-safe; the pipeline may run on a
    // worker thread while other threads exist, so it runs once, under the
    // guard of a function-local static.
    static const Status ready = []() -> Status {
        // NOTE: a libcurl built with several TLS libraries (macOS's own)
        // uses the one chosen before it starts, and otherwise its first; one
        // built with one has nothing to choose. Either way the check below
        // says which one requests will go through.
        (void)curl_global_sslset(curl::REQUIRED_TLS.id, nullptr, nullptr);
        if (auto code = curl_global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
            return failure(fmt::format("Could not start the HTTP library: {}", curl_easy_strerror(code)));
        }
        const auto* library = curl_version_info(CURLVERSION_NOW);
        if (auto version = curl::check_version(library->version_num, library->version ? library->version : "");
            !version) {
            return version;
        }
        return curl::check_tls_library(library->ssl_version ? library->ssl_version : "", curl::REQUIRED_TLS.name);
    }();
    return ready;
}

bool starts_with_https(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    if (url.size() < scheme.size()) return false;
    return std::equal(scheme.begin(), scheme.end(), url.begin(),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

std::string lower_ascii(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lowered;
}

// Header lines lose HTTP's optional white space and their line break, nothing more.
constexpr std::string_view HEADER_BLANKS = " \t\r\n";

std::string describe_duration(std::chrono::milliseconds duration) {
    if (duration.count() % 1000 == 0) return fmt::format("{} s", duration.count() / 1000);
    return fmt::format("{} ms", duration.count());
}

std::string describe_rate(std::uint64_t bytes_per_second) {
    if (bytes_per_second % 1024 == 0) return fmt::format("{} KB/s", bytes_per_second / 1024);
    return fmt::format("{} bytes/s", bytes_per_second);
}

}  // namespace

// The connections of one client: a libcurl multi handle, whose connection
// cache keeps the connection of a finished request for the next request to
// the same server. Each request still has its own easy handle and options.
class HttpClient::Connections {
public:
    Connections() : multi_(curl_multi_init()) {}
    ~Connections() {
        if (multi_) curl_multi_cleanup(multi_);
    }
    Connections(const Connections&) = delete;
    Connections& operator=(const Connections&) = delete;

    CURLM* multi() const { return multi_; }

    // One step of every request of this client. A step driven by one request
    // may finish another, so the results wait here for their own request.
    Status perform(const std::string& url) {
        int running = 0;
        auto code = curl_multi_perform(multi_, &running);
        if (code != CURLM_OK) return failure(fmt::format("{} ({})", curl_multi_strerror(code), url));
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
            if (message->msg == CURLMSG_DONE) finished_.emplace_back(message->easy_handle, message->data.result);
        }
        return {};
    }

    // The result of `easy` once it has ended, handed out once.
    std::optional<CURLcode> take_result(CURL* easy) {
        auto found = std::find_if(finished_.begin(), finished_.end(), [&](const auto& item) { return item.first == easy; });
        if (found == finished_.end()) return std::nullopt;
        auto result = found->second;
        finished_.erase(found);
        return result;
    }

    // Ends `easy`'s part in this client. A request that ended cleanly leaves
    // its connection in the cache; one that did not closes it.
    void remove(CURL* easy) {
        curl_multi_remove_handle(multi_, easy);
        (void)take_result(easy);
    }

private:
    CURLM* multi_ = nullptr;
    std::vector<std::pair<CURL*, CURLcode>> finished_;
};

// One request driven by libcurl's multi interface, so that the body is pulled
// by the caller chunk by chunk instead of pushed through a callback.
class HttpResponse::Transfer {
public:
    Transfer(std::shared_ptr<HttpClient::Connections> connections, std::string url, const HttpOptions& options)
        : connections_(std::move(connections)),
          url_(std::move(url)),
          read_timeout_(options.read_timeout),
          minimum_rate_(options.minimum_rate),
          cancel_(options.cancel),
          give_up_(options.give_up) {
        easy_ = curl_easy_init();
        multi_ = connections_->multi();
        error_text_[0] = '\0';
        overflow_.reserve(OVERFLOW_RESERVE);
    }

    ~Transfer() {
        if (added_) connections_->remove(easy_);
        if (easy_) curl_easy_cleanup(easy_);
    }

    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // Drives the request until the final response's headers are in: the
    // first body bytes have arrived or the transfer is over.
    Status start() {
        if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) return failure("Could not start the HTTP request");
        added_ = true;
        auto waiting_since = Clock::now();
        pace_since_ = waiting_since;
        while (!done_ && overflow_.empty()) {
            auto progressed = TRY(perform());
            if (progressed) {
                waiting_since = Clock::now();
                continue;
            }
            if (auto waited = wait_for_data(waiting_since); !waited) return waited;
        }
        // Body bytes already in hand go to the caller first; a failure after
        // them is reported by the read that reaches it.
        if (done_ && result_ != CURLE_OK && overflow_.empty()) return failure(describe_failure());
        return {};
    }

    long status() const { return status_; }

    std::optional<std::string> header(std::string_view name) const {
        auto wanted = lower_ascii(name);
        for (const auto& [key, value] : headers_) {
            if (key == wanted) return value;
        }
        return std::nullopt;
    }

    Result<std::size_t> read(std::span<char> buffer) {
        if (buffer.empty()) return 0;
        std::size_t filled = take_overflow(buffer);
        // What is left of the overflow fills the buffer, or the overflow is now empty.
        if (filled == buffer.size()) return filled;

        auto waiting_since = Clock::now();
        while (true) {
            if (done_) {
                if (result_ != CURLE_OK && filled == 0) return failure(describe_failure());
                return filled;
            }
            target_ = buffer.subspan(filled);
            target_filled_ = 0;
            auto progressed = perform();
            filled += target_filled_;
            target_ = {};
            if (!progressed) return failure(progressed.error());
            if (filled == buffer.size()) return filled;
            if (*progressed) {
                // More may be waiting in the socket: keep filling the caller's
                // buffer so that each chunk costs one write on their side.
                waiting_since = Clock::now();
                continue;
            }
            if (filled > 0) return filled;
            TRY(wait_for_data(waiting_since));
        }
    }

    Result<std::string> read_all(std::size_t limit) {
        std::string body;
        std::vector<char> chunk(64 * 1024);
        while (true) {
            auto count = TRY(read(chunk));
            if (count == 0) return body;
            if (body.size() + count > limit) {
                return failure(fmt::format("The response from {} is larger than {} bytes", url_, limit));
            }
            body.append(chunk.data(), count);
        }
    }

    // Every option of the request; the first one libcurl refuses fails it.
    Status configure(const HttpOptions& options, bool head_only) {
        if (!easy_ || !multi_) return failure("Could not set up the HTTP client");
        const curl::TransferHooks hooks{this, &Transfer::on_header, &Transfer::on_body, error_text_};
        const auto settings = curl::transfer_settings(url_, options, head_only, hooks);
        return curl::apply_settings(settings, curl::setter_for(easy_));
    }

private:
    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self) {
        auto* transfer = static_cast<Transfer*>(self);
        transfer->received_bytes_ += size * count;
        transfer->take_header_line(std::string_view(data, size * count));
        return size * count;
    }

    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self) {
        auto* transfer = static_cast<Transfer*>(self);
        transfer->received_bytes_ += size * count;
        transfer->take_body(data, size * count);
        return size * count;
    }

    void take_header_line(std::string_view line) {
        ++arrivals_;
        if (body_started_) return;  // trailers are not headers of the response
        if (line.starts_with("HTTP/")) {
            // Each hop of a redirect and each interim response starts afresh,
            // so only the final response's headers remain.
            headers_.clear();
            auto after_version = line.find(' ');
            if (after_version != std::string_view::npos) {
                auto rest = line.substr(after_version + 1);
                auto after_code = rest.find(' ');
                status_ = std::strtol(std::string(rest.substr(0, after_code)).c_str(), nullptr, 10);
                reason_ = after_code == std::string_view::npos
                              ? std::string()
                              : std::string(trim(rest.substr(after_code), HEADER_BLANKS));
            }
            return;
        }
        auto colon = line.find(':');
        if (colon == std::string_view::npos) return;
        headers_.emplace_back(lower_ascii(trim(line.substr(0, colon), HEADER_BLANKS)),
                              std::string(trim(line.substr(colon + 1), HEADER_BLANKS)));
    }

    void take_body(const char* data, std::size_t length) {
        ++arrivals_;
        body_started_ = true;
        auto room = target_.size() - target_filled_;
        auto direct = std::min(room, length);
        if (direct > 0) {
            std::memcpy(target_.data() + target_filled_, data, direct);
            target_filled_ += direct;
        }
        if (direct < length) {
            // Only when the caller's buffer is full (or before the first read):
            // kept for the next read. A read drains the overflow before it asks
            // libcurl for more, so it is empty or untouched here.
            overflow_.insert(overflow_.end(), data + direct, data + length);
        }
    }

    std::size_t take_overflow(std::span<char> buffer) {
        auto available = overflow_.size() - overflow_pos_;
        auto count = std::min(available, buffer.size());
        if (count == 0) return 0;
        std::memcpy(buffer.data(), overflow_.data() + overflow_pos_, count);
        overflow_pos_ += count;
        if (overflow_pos_ == overflow_.size()) {
            overflow_.clear();
            overflow_pos_ = 0;
        }
        return count;
    }

    // One step of libcurl's state machine; true when anything arrived.
    Result<bool> perform() {
        auto arrivals_before = arrivals_;
        TRY(connections_->perform(url_));
        if (auto result = connections_->take_result(easy_)) {
            done_ = true;
            result_ = *result;
        }
        if (done_) return true;
        TRY(check_pace());
        return arrivals_ != arrivals_before;
    }

    // NOTE: a server that sends a byte now and then never trips the read
    // limit, so the bytes of each span as long as that limit are counted too.
    // One clock reading per step of libcurl, nothing per byte.
    Status check_pace() {
        if (minimum_rate_ == 0 || read_timeout_.count() <= 0) return {};
        const auto now = Clock::now();
        const auto span = now - pace_since_;
        if (span < read_timeout_) return {};
        // NOTE: a span in which nothing at all arrived is a stall, which the
        // read limit reports as such; under load this check may come first.
        if (received_bytes_ == pace_bytes_) return {};
        const double seconds = std::chrono::duration<double>(span).count();
        if (static_cast<double>(received_bytes_ - pace_bytes_) < static_cast<double>(minimum_rate_) * seconds) {
            return failure(fmt::format("Operation too slow: below {} for {} from {}", describe_rate(minimum_rate_),
                                       describe_duration(read_timeout_), url_));
        }
        pace_since_ = now;
        pace_bytes_ = received_bytes_;
        return {};
    }

    // Waits for the socket or libcurl's next timer; fails once no byte has
    // arrived for the read limit.
    Status wait_for_data(Clock::time_point waiting_since) {
        if (cancel_requested()) return cancelled();
        long poll_ms = cancel_ || give_up_ ? CANCEL_POLL_MS : LONGEST_POLL_MS;
        if (read_timeout_.count() > 0) {
            auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - waiting_since);
            if (waited >= read_timeout_) {
                return failure(fmt::format("Operation timed out: no data arrived for {} from {}",
                                           describe_duration(read_timeout_), url_));
            }
            poll_ms = std::min<long>(poll_ms, static_cast<long>((read_timeout_ - waited).count()) + 1);
        }
        auto code = curl_multi_poll(multi_, nullptr, 0, static_cast<int>(poll_ms), nullptr);
        if (code != CURLM_OK) return failure(fmt::format("{} ({})", curl_multi_strerror(code), url_));
        if (cancel_requested()) return cancelled();
        return {};
    }

    bool cancel_requested() const {
        return (cancel_ && cancel_->load(std::memory_order_relaxed)) ||
               (give_up_ && give_up_->load(std::memory_order_relaxed));
    }
    std::unexpected<Error> cancelled() const {
        return failure(fmt::format("Cancelled while waiting for {}", url_),
                       std::make_error_code(std::errc::operation_canceled));
    }

    std::string describe_failure() const {
        // NOTE: a proxy that refuses the tunnel answers the CONNECT, not the
        // request: the request itself has no status then.
        long proxy_status = 0;
        if (curl_easy_getinfo(easy_, CURLINFO_HTTP_CONNECTCODE, &proxy_status) == CURLE_OK && proxy_status >= 300) {
            if (status_ != proxy_status || reason_.empty()) {
                return fmt::format("The proxy refused to connect: HTTP status {} for {}", proxy_status,
                                   effective_url());
            }
            return fmt::format("The proxy refused to connect: HTTP status {} {} for {}", proxy_status, reason_,
                               effective_url());
        }
        if (result_ == CURLE_HTTP_RETURNED_ERROR) {
            long code = status_;
            curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
            if (reason_.empty()) return fmt::format("HTTP status {} for {}", code, effective_url());
            return fmt::format("HTTP status {} {} for {}", code, reason_, effective_url());
        }
        if (result_ == CURLE_UNSUPPORTED_PROTOCOL && !starts_with_https(effective_url())) {
            return fmt::format("Refusing a redirect to a non-HTTPS address: {}", effective_url());
        }
        std::string_view text = error_text_[0] != '\0' ? error_text_ : curl_easy_strerror(result_);
        return std::string(trim(text));
    }

    std::string effective_url() const {
        char* address = nullptr;
        curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &address);
        return address ? std::string(address) : url_;
    }

    // Shared with the client and its other responses; outlives easy_.
    std::shared_ptr<HttpClient::Connections> connections_;
    std::string url_;
    std::chrono::milliseconds read_timeout_;
    std::uint64_t minimum_rate_;
    const std::atomic<bool>* cancel_;
    const std::atomic<bool>* give_up_;
    // Header and body bytes so far, and where the current span of the read limit began.
    std::uint64_t received_bytes_ = 0;
    Clock::time_point pace_since_;
    std::uint64_t pace_bytes_ = 0;
    CURL* easy_ = nullptr;
    CURLM* multi_ = nullptr;
    bool added_ = false;
    char error_text_[CURL_ERROR_SIZE];

    long status_ = 0;
    std::string reason_;
    std::vector<std::pair<std::string, std::string>> headers_;
    bool body_started_ = false;
    std::uint64_t arrivals_ = 0;

    bool done_ = false;
    CURLcode result_ = CURLE_OK;

    // The caller's buffer during a read; body bytes go straight into it.
    std::span<char> target_;
    std::size_t target_filled_ = 0;
    std::vector<char> overflow_;
    std::size_t overflow_pos_ = 0;
};

HttpResponse::HttpResponse(std::unique_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
HttpResponse::HttpResponse(HttpResponse&&) noexcept = default;
HttpResponse& HttpResponse::operator=(HttpResponse&&) noexcept = default;
HttpResponse::~HttpResponse() = default;

long HttpResponse::status() const { return transfer_->status(); }

std::optional<std::string> HttpResponse::header(std::string_view name) const { return transfer_->header(name); }

Result<std::size_t> HttpResponse::read(std::span<char> buffer) { return transfer_->read(buffer); }

Result<std::string> HttpResponse::read_all(std::size_t limit) { return transfer_->read_all(limit); }

namespace {

Result<HttpResponse> send(const std::shared_ptr<HttpClient::Connections>& connections, const std::string& url,
                          const HttpOptions& options, bool head_only) {
    if (const auto& ready = library_ready(); !ready) return failure(ready.error());
    if (!starts_with_https(url)) return failure(fmt::format("Refusing a non-HTTPS address: {}", url));
    auto transfer = std::make_unique<HttpResponse::Transfer>(connections, url, options);
    TRY(transfer->configure(options, head_only));
    TRY(transfer->start());
    return HttpResponse(std::move(transfer));
}

}  // namespace

HttpClient::HttpClient() {
    (void)library_ready();  // before the first handle: its failure is the first request's
    connections_ = std::make_shared<Connections>();
}
HttpClient::~HttpClient() = default;
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;

Result<HttpResponse> HttpClient::get(const std::string& url, const HttpOptions& options) {
    return send(connections_, url, options, false);
}

Result<HttpResponse> HttpClient::head(const std::string& url, const HttpOptions& options) {
    return send(connections_, url, options, true);
}

Result<HttpResponse> http_get(const std::string& url, const HttpOptions& options) {
    return HttpClient().get(url, options);
}

Result<HttpResponse> http_head(const std::string& url, const HttpOptions& options) {
    return HttpClient().head(url, options);
}

}  // namespace platform
