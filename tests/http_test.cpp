/*
 * Exercises the platform HTTP client against a local HTTPS release server whose per-path rules
 * make it redirect, stall, hold, throttle, miscount or reset, and against a CONNECT proxy that
 * either tunnels or refuses. Every request takes its settings from options(), which trusts the
 * server's own certificate authority. Results come back as Result values, and the tests compare
 * error text exactly wherever the wording matters. Bodies are read either through read(), which
 * fills a buffer and returns 0 at the end, or through read_all() with a size limit. Requests made
 * through one HttpClient share a connection, while the free http_get and http_head calls each open
 * their own.
 */
#include "platform/http.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.hpp"
#include "support/connect_proxy.hpp"
#include "support/release_server.hpp"

namespace platform {
namespace {

using namespace std::chrono_literals;
using test_support::ConnectProxy;
using test_support::ReleaseServer;

// The same seed gives the same bytes, so a failure repeats. Each test uses its own seed, and only
// the low eight bits of each draw are kept.
std::string random_bytes(std::size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(count, '\0');
    for (auto& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
    return bytes;
}

// Reads the whole body through `read` in chunks of `chunk_size`.
Result<std::string> read_in_chunks(HttpResponse& response, std::size_t chunk_size) {
    std::string body;
    std::vector<char> buffer(chunk_size);
    while (true) {
        auto count = response.read(buffer);
        if (!count) return failure(count.error());
        if (*count == 0) return body;
        body.append(buffer.data(), *count);
    }
}

class HttpTest : public ::testing::Test {
protected:
    // The CA bundle comes from the server, so its certificate verifies. The server echoes the user
    // agent back, which the header test checks.
    HttpOptions options() const {
        HttpOptions options;
        options.user_agent = "TessarineSetup/0.1.0";
        options.connect_timeout = 10s;
        options.ca_bundle = server.ca_bundle();
        return options;
    }

    ReleaseServer server;
};

TEST_F(HttpTest, ReadsTheBodyByteForByteWhateverTheChunkSize) {
    // 3 MiB + 17 bytes: with 4096-byte chunks that is 768 full reads, then one read of 17 bytes,
    // then the read returning 0. This covers a partial last chunk.
    auto bytes = random_bytes(3 * 1024 * 1024 + 17, 1);
    server.put_file("/studio/app.tar.gz", bytes);
    // Each chunk size fetches the file anew and must receive every byte in order.
    for (std::size_t chunk : {1000u, 4096u, 262144u, 1000000u}) {
        auto response = http_get(server.url("/studio/app.tar.gz"), options());
        ASSERT_TRUE(response) << response.error();
        EXPECT_EQ(response->status(), 200);
        auto body = read_in_chunks(*response, chunk);
        ASSERT_TRUE(body) << body.error();
        EXPECT_TRUE(*body == bytes) << "chunk size " << chunk << ", got " << body->size() << " bytes";
    }
}

// As a browser would: a GET read to its end, a HEAD and another GET to the
// same server go over one connection; requests on clients of their own open
// one each.
TEST_F(HttpTest, OneClientSendsItsRequestsToAServerOverOneConnection) {
    auto bytes = random_bytes(2 * 1024 * 1024 + 1, 2);
    server.put_file("/studio/latest.json", "{}");
    server.put_file("/studio/app.tar.gz", bytes);
    HttpClient client;
    auto manifest = client.get(server.url("/studio/latest.json"), options());
    ASSERT_TRUE(manifest) << manifest.error();
    EXPECT_EQ(manifest->read_all(1024), "{}");
    auto probe = client.head(server.url("/studio/app.tar.gz"), options());
    ASSERT_TRUE(probe) << probe.error();
    EXPECT_EQ(probe->header("content-length"), std::to_string(bytes.size()));
    auto download = client.get(server.url("/studio/app.tar.gz"), options());
    ASSERT_TRUE(download) << download.error();
    auto body = read_in_chunks(*download, 262144);
    ASSERT_TRUE(body) << body.error();
    EXPECT_TRUE(*body == bytes);
    // Three requests, one connection: the HEAD and the second GET went over the connection the
    // first GET opened.
    EXPECT_EQ(server.connections(), 1u);

    ASSERT_TRUE(http_head(server.url("/studio/app.tar.gz"), options()));
    ASSERT_TRUE(http_get(server.url("/studio/latest.json"), options()));
    // The two free-function calls add one connection each: 1 + 2 = 3.
    EXPECT_EQ(server.connections(), 3u);
}

// Whatever became of its earlier requests (one left unread, one refused,
// one still open beside the next), a client's next request gets its own body.
TEST_F(HttpTest, AClientsRequestsKeepApartWhateverBecameOfEarlierOnes) {
    auto large = random_bytes(3 * 1024 * 1024, 3);
    auto small = random_bytes(100'000, 4);
    server.put_file("/studio/large.bin", large);
    server.put_file("/studio/small.bin", small);
    HttpClient client;
    {
        // Only 1000 of the 3 MiB are read before the response is dropped at the brace. The unread
        // rest must not reach a later request.
        auto abandoned = client.get(server.url("/studio/large.bin"), options());
        ASSERT_TRUE(abandoned) << abandoned.error();
        std::vector<char> some(1000);
        ASSERT_TRUE(abandoned->read(some));
    }
    auto missing = client.get(server.url("/studio/missing.bin"), options());
    ASSERT_FALSE(missing);
    // A 404 fails the get itself, so no response is handed back to read.
    EXPECT_EQ(missing.error(), "HTTP status 404 Not Found for " + server.url("/studio/missing.bin"));

    // Read in turns, so that each step of the one may move the other on.
    auto first = client.get(server.url("/studio/large.bin"), options());
    // Opened on the same client while the first response is still unread.
    auto second = client.get(server.url("/studio/small.bin"), options());
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(second) << second.error();
    std::string first_body, second_body;
    std::vector<char> chunk(4096);
    for (bool first_done = false, second_done = false; !first_done || !second_done;) {
        // Each tie makes a tuple of references, and auto copies only that tuple. Assigning done
        // therefore sets first_done or second_done.
        for (auto [response, body, done] : {std::tie(*first, first_body, first_done),
                                            std::tie(*second, second_body, second_done)}) {
            if (done) continue;
            auto count = response.read(chunk);
            ASSERT_TRUE(count) << count.error();
            // A zero count marks that body finished; the outer loop ends once both are.
            done = *count == 0;
            body.append(chunk.data(), *count);
        }
    }
    EXPECT_TRUE(first_body == large);
    EXPECT_TRUE(second_body == small);
}

TEST_F(HttpTest, KeepsAGzipContentEncodingAsSentButUndoesChunkedFraming) {
    auto text = std::string(20000, 'a') + "the end";
    auto plain = server.put_file("/plain.txt", text);
    // gzip -c writes the compressed file to standard output, which is captured here.
    auto gzipped = run_and_capture("/bin/gzip", {"-c", plain.string()});
    ASSERT_TRUE(gzipped && gzipped->status.succeeded());
    const auto& compressed = gzipped->standard_output;
    server.put_file("/studio/app.tar.gz", compressed);
    server.put_file("/studio/chunked.bin", text);
    server.set_rule("/studio/app.tar.gz", {{"content_encoding", "gzip"}});
    server.set_rule("/studio/chunked.bin", {{"chunked", true}});

    auto encoded = http_get(server.url("/studio/app.tar.gz"), options());
    ASSERT_TRUE(encoded) << encoded.error();
    EXPECT_EQ(encoded->header("content-encoding"), "gzip");
    auto raw = read_in_chunks(*encoded, 4096);
    ASSERT_TRUE(raw) << raw.error();
    // The body must be the compressed bytes as sent: the client does not undo the content
    // encoding.
    EXPECT_TRUE(*raw == compressed) << "got " << raw->size() << " bytes, sent " << compressed.size();

    auto chunked = http_get(server.url("/studio/chunked.bin"), options());
    ASSERT_TRUE(chunked) << chunked.error();
    EXPECT_EQ(chunked->header("transfer-encoding"), "chunked");
    // The 1 MiB limit is far above the 20007 bytes, so only the chunked framing is removed.
    auto unframed = chunked->read_all(1 << 20);
    ASSERT_TRUE(unframed) << unframed.error();
    EXPECT_EQ(*unframed, text);
}

TEST_F(HttpTest, LooksUpHeadersOfTheFinalResponseIgnoringCase) {
    server.put_file("/studio/latest.json", "{}");
    // Two redirects come before the answer, so three responses arrive, but only the last one's
    // headers may be seen.
    server.set_rule("/studio/latest.json", {{"redirects", 2}});
    auto response = http_get(server.url("/studio/latest.json"), options());
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(response->header("CONTENT-LENGTH"), "2");
    EXPECT_EQ(response->header("x-seen-user-agent"), "TessarineSetup/0.1.0");
    EXPECT_EQ(response->header("Location"), std::nullopt) << "a redirect hop's header leaked through";
    EXPECT_EQ(response->header("X-Not-There"), std::nullopt);
}

TEST_F(HttpTest, HeadReportsAnOddContentLengthVerbatim) {
    server.put_file("/studio/app.tar.gz", "12345");
    // None of these is a plain in-range number (the last is 2^64, one past the 64-bit maximum).
    // Each must still come back exactly as the server sent it.
    for (const char* value : {"+123", "-1", "", "12 MB", "18446744073709551616"}) {
        server.set_rule("/studio/app.tar.gz", {{"head_content_length", value}});
        auto response = http_head(server.url("/studio/app.tar.gz"), options());
        ASSERT_TRUE(response) << value << ": " << response.error();
        EXPECT_EQ(response->header("content-length"), std::string(value));
    }
    // A null rule value leaves the header out altogether.
    server.set_rule("/studio/app.tar.gz", {{"head_content_length", nullptr}});
    auto response = http_head(server.url("/studio/app.tar.gz"), options());
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->header("content-length"), std::nullopt);
}

TEST_F(HttpTest, AStatusOf400OrMoreFailsNamingStatusAndAddress) {
    server.put_file("/studio/broken", "x");
    server.put_file("/studio/app.tar.gz", "x");
    server.set_rule("/studio/broken", {{"status", 500}});
    server.set_rule("/studio/app.tar.gz", {{"head_status", 405}});
    struct Case {
        bool head;
        std::string path;
        std::string expected;
    };
    // The error text is the status code, its reason phrase, "for" and the full address. The first
    // two paths were never put, hence 404.
    const Case cases[] = {
        {false, "/studio/stable/darwin/x86_64/latest.json", "HTTP status 404 Not Found for "},
        {true, "/studio/missing.tar.gz", "HTTP status 404 Not Found for "},
        {false, "/studio/broken", "HTTP status 500 Internal Server Error for "},
        {true, "/studio/app.tar.gz", "HTTP status 405 Method Not Allowed for "},
    };
    for (const auto& c : cases) {
        auto url = server.url(c.path);
        auto response = c.head ? http_head(url, options()) : http_get(url, options());
        ASSERT_FALSE(response) << c.path;
        EXPECT_EQ(response.error(), c.expected + url);
    }
    // The 405 is for HEAD only; a GET of the same archive works.
    EXPECT_TRUE(http_get(server.url("/studio/app.tar.gz"), options()));
}

TEST_F(HttpTest, FollowsFiveRedirectsButNotSix) {
    auto bytes = random_bytes(100000, 2);
    server.put_file("/five", bytes);
    server.put_file("/six", bytes);
    server.set_rule("/five", {{"redirects", 5}});
    server.set_rule("/six", {{"redirects", 6}});

    // Five hops are followed and the body arrives whole.
    auto five = http_get(server.url("/five"), options());
    ASSERT_TRUE(five) << five.error();
    auto body = five->read_all(1 << 20);
    ASSERT_TRUE(body) << body.error();
    EXPECT_TRUE(*body == bytes);

    auto six = http_get(server.url("/six"), options());
    ASSERT_FALSE(six);
    EXPECT_NE(six.error().message().find("redirects"), std::string::npos) << six.error();
    // HEAD keeps the same limit.
    EXPECT_FALSE(http_head(server.url("/six"), options()));
}

TEST_F(HttpTest, StaysOnHttps) {
    server.put_file("/studio/app.tar.gz", "x");
    auto plain_address = "http://localhost:" + std::to_string(server.port()) + "/studio/app.tar.gz";
    // The redirect points at the same server over plain http.
    server.set_rule("/studio/app.tar.gz", {{"redirect_to", plain_address}});
    auto redirected = http_get(server.url("/studio/app.tar.gz"), options());
    ASSERT_FALSE(redirected);
    EXPECT_EQ(redirected.error(), "Refusing a redirect to a non-HTTPS address: " + plain_address);

    // A plain http address is refused before any request, with its own wording.
    auto plain = http_get(plain_address, options());
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error(), "Refusing a non-HTTPS address: " + plain_address);
}

TEST_F(HttpTest, RefusesAServerCertifiedByAnUnknownAuthority) {
    server.put_file("/studio/latest.json", "{}");
    auto untrusting = options();
    // This bundle holds another authority, which does not vouch for the server's certificate.
    untrusting.ca_bundle = (test_support::fixture_dir() / "other-ca.pem").string();
    auto response = http_get(server.url("/studio/latest.json"), untrusting);
    ASSERT_FALSE(response);
    EXPECT_NE(response.error().message().find("certificate"), std::string::npos) << response.error();
}

TEST_F(HttpTest, FailsWhenNothingListens) {
    // A port bound but not listening: connections to it are refused, and no
    // other test can take it meanwhile.
    int held = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(held, 0);
    // Port 0 lets the kernel choose a free port; getsockname reads back which one.
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof bound;
    ASSERT_EQ(bind(held, reinterpret_cast<sockaddr*>(&bound), sizeof bound), 0);
    ASSERT_EQ(getsockname(held, reinterpret_cast<sockaddr*>(&bound), &length), 0);
    auto response = http_get("https://127.0.0.1:" + std::to_string(ntohs(bound.sin_port)) + "/studio/latest.json",
                             options());
    // The socket is closed only after the request, so the port stays bound the whole time.
    close(held);
    ASSERT_FALSE(response);
    EXPECT_FALSE(response.error().message().empty());
    // The message must fit on a single line.
    EXPECT_EQ(response.error().message().find('\n'), std::string::npos);
}

TEST_F(HttpTest, AProxyThatRefusesTheTunnelIsNamedWithItsStatus) {
    // Refuse mode answers the CONNECT with 403, and the error must carry that status.
    ConnectProxy proxy(ConnectProxy::Mode::Refuse);
    auto through_proxy = options();
    through_proxy.proxy.url = proxy.url();
    const auto url = server.url("/studio/latest.json");
    server.put_file("/studio/latest.json", "{}");
    auto response = http_get(url, through_proxy);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error(), "The proxy refused to connect: HTTP status 403 Forbidden for " + url);
    EXPECT_EQ(proxy.take_requests(),
              std::vector<std::string>{"CONNECT localhost:" + std::to_string(server.port()) + " HTTP/1.1"});
    // The tunnel never opened, so the server saw no request.
    EXPECT_TRUE(server.requests().empty());
}

// The hosts of no_proxy are reached directly, every other through the
// proxy's tunnel.
TEST_F(HttpTest, GoesThroughTheProxyUnlessTheHostIsExempt) {
    ConnectProxy proxy(ConnectProxy::Mode::Tunnel);
    const auto url = server.url("/studio/latest.json");
    server.put_file("/studio/latest.json", R"({"version":"2.1.0"})");
    const std::string tunnel = "CONNECT localhost:" + std::to_string(server.port()) + " HTTP/1.1";
    struct Case {
        HttpProxy proxy;
        std::vector<std::string> tunnels;
    };
    // An empty or non-matching no_proxy list tunnels. "localhost" on its own, within a list with
    // spaces, or "*" exempts this host.
    const Case cases[] = {
        {{proxy.url(), ""}, {tunnel}},
        {{proxy.url(), "releases.example.com,.example.org"}, {tunnel}},
        {{proxy.url(), "localhost"}, {}},
        {{proxy.url(), "example.com, localhost"}, {}},
        {{proxy.url(), "*"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.proxy.url + " no_proxy=" + c.proxy.no_proxy);
        auto request = options();
        request.proxy = c.proxy;
        auto response = http_get(url, request);
        ASSERT_TRUE(response) << response.error();
        auto body = response->read_all(1024);
        ASSERT_TRUE(body) << body.error();
        EXPECT_EQ(*body, R"({"version":"2.1.0"})");
        // The direct cases must leave the proxy without any CONNECT line.
        EXPECT_EQ(proxy.take_requests(), c.tunnels);
    }
}

// A server that sends nothing more must not keep a cancelled request
// waiting: the flag is looked at on every wait, from the headers to the end
// of the body. The read limit stands far beyond the test's own run.
TEST_F(HttpTest, ACancelledRequestStopsWhileTheServerHoldsIt) {
    const auto url = server.url("/studio/app.tar.gz");
    server.put_file("/studio/app.tar.gz", random_bytes(200'000, 8));
    std::atomic<bool> cancel{false};
    auto cancellable = options();
    // 60 s outlasts the test, so only the cancel flag can end these waits.
    cancellable.read_timeout = 60s;
    cancellable.cancel = &cancel;
    const std::string cancelled = "Cancelled while waiting for " + url;

    {
        SCOPED_TRACE("waiting for the headers");
        // The server keeps the response headers back after receiving the request.
        server.set_rule("/studio/app.tar.gz", {{"hold_headers", true}});
        std::thread canceller([&] {
            while (server.requests().empty()) std::this_thread::sleep_for(5ms);
            cancel = true;
        });
        auto response = http_get(url, cancellable);
        canceller.join();
        ASSERT_FALSE(response);
        EXPECT_EQ(response.error(), cancelled);
    }
    {
        SCOPED_TRACE("reading the body");
        cancel = false;
        // The server sends 1000 body bytes, then holds the rest.
        server.set_rule("/studio/app.tar.gz", {{"hold_after", 1000}});
        auto response = http_get(url, cancellable);
        ASSERT_TRUE(response) << response.error();
        std::atomic<bool> first_bytes_in{false};
        std::thread canceller([&] {
            while (!first_bytes_in) std::this_thread::sleep_for(5ms);
            cancel = true;
        });
        std::vector<char> buffer(65536);
        std::size_t received = 0;
        Result<std::size_t> count = 0;
        // The loop ends on a failed read or a 0 count. The cancellation is expected to be the
        // failure.
        while ((count = response->read(buffer)) && *count > 0) {
            received += *count;
            if (received >= 1000) first_bytes_in = true;
        }
        // Set again in case the loop stopped short of 1000 bytes, so the canceller thread exits
        // and join cannot hang.
        first_bytes_in = true;
        canceller.join();
        // Exactly the bytes sent before the hold.
        EXPECT_EQ(received, 1000u);
        ASSERT_FALSE(count);
        EXPECT_EQ(count.error(), cancelled);
    }
}

TEST_F(HttpTest, AStallMidBodyLongerThanTheReadLimitFails) {
    server.put_file("/studio/app.tar.gz", random_bytes(200000, 3));
    // The server stops after 100000 bytes for 20 s, far past the 300 ms read limit.
    server.set_rule("/studio/app.tar.gz", {{"stall_after", 100000}, {"stall_ms", 20000}});
    auto impatient = options();
    impatient.read_timeout = 300ms;
    auto started = std::chrono::steady_clock::now();
    auto response = http_get(server.url("/studio/app.tar.gz"), impatient);
    ASSERT_TRUE(response) << response.error();
    auto body = read_in_chunks(*response, 65536);
    auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(body);
    EXPECT_EQ(body.error(), "Operation timed out: no data arrived for 300 ms from " +
                                server.url("/studio/app.tar.gz"));
    // Finishing under 10 s shows the 300 ms limit ended the read, not the 20 s stall.
    EXPECT_LT(waited, 10s) << "the read waited for the server instead of its own limit";
}

TEST_F(HttpTest, TheReadLimitBoundsEachWaitNotTheWholeBody) {
    auto bytes = random_bytes(30000, 4);
    server.put_file("/studio/app.tar.gz", bytes);
    // At 20000 bytes/s the whole body outlasts the 1 s limit, but no single wait does, so the read
    // must succeed.
    server.set_rule("/studio/app.tar.gz", {{"rate", 20000}});  // about 1.5 s in all
    auto options_with_limit = options();
    options_with_limit.read_timeout = 1s;
    auto response = http_get(server.url("/studio/app.tar.gz"), options_with_limit);
    ASSERT_TRUE(response) << response.error();
    auto body = read_in_chunks(*response, 65536);
    ASSERT_TRUE(body) << body.error();
    EXPECT_TRUE(*body == bytes);
}

TEST_F(HttpTest, TheOverallLimitCoversTheBody) {
    server.put_file("/studio/latest.json", random_bytes(30000, 5));
    // 30000 bytes at 10000 bytes/s cannot finish within 500 ms. The headers still arrive in time,
    // so the timeout only shows while reading the body.
    server.set_rule("/studio/latest.json", {{"rate", 10000}});  // about 3 s in all
    auto hurried = options();
    hurried.overall_timeout = 500ms;
    auto response = http_get(server.url("/studio/latest.json"), hurried);
    ASSERT_TRUE(response) << response.error();
    auto body = response->read_all(1 << 20);
    ASSERT_FALSE(body);
    EXPECT_NE(body.error().message().find("timed out"), std::string::npos) << body.error();
}

TEST_F(HttpTest, ABrokenBodyIsAReadFailure) {
    auto bytes = random_bytes(300000, 6);
    server.put_file("/short", bytes);
    server.put_file("/reset", bytes);
    // The server sends one byte fewer than the announced length.
    server.set_rule("/short", {{"body_delta", -1}});
    // The connection is reset after 100000 of the 300000 bytes.
    server.set_rule("/reset", {{"reset_after", 100000}});
    for (const char* path : {"/short", "/reset"}) {
        auto response = http_get(server.url(path), options());
        ASSERT_TRUE(response) << path << ": " << response.error();
        auto body = read_in_chunks(*response, 65536);
        ASSERT_FALSE(body) << path;
        // Both must fail with a message rather than end quietly as a short body.
        EXPECT_FALSE(body.error().message().empty());
    }
}

TEST_F(HttpTest, BytesBeyondTheAnnouncedLengthAreNotPartOfTheBody) {
    auto bytes = random_bytes(50000, 7);
    server.put_file("/long", bytes);
    // Three bytes are sent beyond the announced length; the body must stop at 50000.
    server.set_rule("/long", {{"body_delta", 3}});
    auto response = http_get(server.url("/long"), options());
    ASSERT_TRUE(response) << response.error();
    auto body = read_in_chunks(*response, 65536);
    ASSERT_TRUE(body) << body.error();
    EXPECT_TRUE(*body == bytes) << "got " << body->size() << " bytes";
}

TEST_F(HttpTest, ReadAllRefusesABodyOverItsLimit) {
    server.put_file("/studio/latest.json", std::string(5000, '{'));
    auto fits = http_get(server.url("/studio/latest.json"), options());
    ASSERT_TRUE(fits);
    // A limit equal to the size passes: 5000 bytes under a limit of 5000.
    auto whole = fits->read_all(5000);
    ASSERT_TRUE(whole) << whole.error();
    EXPECT_EQ(whole->size(), 5000u);

    auto too_big = http_get(server.url("/studio/latest.json"), options());
    ASSERT_TRUE(too_big);
    // A limit one byte under the size fails, naming the address and the limit.
    auto refused = too_big->read_all(4999);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "The response from " + server.url("/studio/latest.json") + " is larger than 4999 bytes");
}

}  // namespace
}  // namespace platform
