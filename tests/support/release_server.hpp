#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace test_support {

// The folder of test-only trust material (ca.pem, other-ca.pem, server.pem,
// release.pub, ...) made by tests/fixtures/make-fixtures.sh.
std::filesystem::path fixture_dir();

// A local HTTPS release server (tests/server/release_server.mjs under Node),
// running as a child process for the lifetime of this object. It listens on
// 127.0.0.1 with a certificate for "localhost" signed by fixture_dir()/ca.pem,
// serves the files under root() to HEAD and GET, and misbehaves per path as
// set with set_rule(). The constructor returns once the server listens; it
// throws std::runtime_error when the server cannot be started.
//
//   test_support::ReleaseServer server;
//   server.put_file("/studio/app.tar.gz", bytes);
//   server.set_rule("/studio/app.tar.gz", {{"head_status", 405}});
//   auto url = server.url("/studio/app.tar.gz");   // https://localhost:PORT/studio/app.tar.gz
//   options.ca_bundle = server.ca_bundle();
class ReleaseServer {
public:
    struct Options {
        // 0 picks a free port. A fixed port that is busy is tried again for
        // up to port_wait_ms, so that test processes sharing it take turns.
        std::uint16_t port = 0;
        int port_wait_ms = 60'000;
        // Folder whose files are served; empty: a fresh temporary folder
        // that is removed again by the destructor.
        std::filesystem::path root;
        // Called, on the constructing thread, when the fixed port is found
        // busy and the server starts waiting for it.
        std::function<void()> on_port_busy;
    };

    // The port of the release server address the test build of the program
    // is configured with (tools/test.sh); ctest gives its users one lock.
    static constexpr std::uint16_t BUILT_IN_PORT = 47443;
    // A server on that port, for tests that run the real program.
    static Options on_built_in_port() {
        Options options;
        options.port = BUILT_IN_PORT;
        return options;
    }

    ReleaseServer();
    explicit ReleaseServer(Options options);
    ~ReleaseServer();
    ReleaseServer(const ReleaseServer&) = delete;
    ReleaseServer& operator=(const ReleaseServer&) = delete;

    std::uint16_t port() const { return port_; }
    // "https://localhost:PORT"
    std::string origin() const;
    // origin() followed by `path`, which starts with "/".
    std::string url(std::string_view path) const;
    // The release server base address the program is built with in tests.
    std::string studio_base() const { return url("/studio"); }
    // The PEM file that makes the client trust this server.
    std::string ca_bundle() const;

    const std::filesystem::path& root() const { return root_; }
    // Writes `bytes` to the file served at `path` (creating its folders) and
    // returns its location on disk.
    std::filesystem::path put_file(std::string_view path, std::string_view bytes) const;

    // Sets the misbehaviour of one request path (no query), replacing any
    // earlier rule of that path. Takes effect with the next request. Fields
    // (all optional), as documented in release_server.mjs:
    //   status, head_status, head_content_length (string, or null for none),
    //   body_delta, chunked, content_encoding, rate (bytes/s),
    //   stall_after + stall_ms, hold_after (until the rule changes), hold_headers
    //   (likewise, before any byte of the response), cut_headers, reset_after,
    //   redirects (chain length), redirect_to, corrupt_at (the body byte at this
    //   offset sent changed).
    void set_rule(std::string_view path, const nlohmann::json& rule);
    void clear_rules();

    // Every request received so far, oldest first, as "METHOD /path?query".
    std::vector<std::string> requests() const;
    // How many TCP connections the server has accepted so far.
    std::size_t connections() const;

private:
    void write_rules() const;
    void start(const Options& options);

    std::filesystem::path root_;
    bool owns_root_ = false;
    std::filesystem::path control_dir_;
    nlohmann::json rules_ = nlohmann::json::object();
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace test_support
