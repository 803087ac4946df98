/*
 * Tests the HTTPS release server the other tests install from. One test checks that it records
 * each request as method and path, in arrival order, including redirect hops and requests for
 * missing files. The other checks that, when asked for a fixed port that is already taken, it
 * calls on_port_busy and then binds that same port once it is free. Every client call uses options
 * that trust the server's own CA bundle.
 */
#include "support/release_server.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "platform/http.hpp"

namespace test_support {
namespace {

// The server's certificate verifies only against ca_bundle(), so every request in these tests is
// made with these options.
platform::HttpOptions trusting(const ReleaseServer& server) {
    platform::HttpOptions options;
    options.user_agent = "TessarineSetup/0.1.0";
    options.ca_bundle = server.ca_bundle();
    return options;
}

TEST(ReleaseServer, LogsEveryRequestInOrder) {
    ReleaseServer server;
    server.put_file("/studio/app.tar.gz", "12345");
    // One redirect hop, which the log shows as the same path with ?hop=1.
    server.set_rule("/studio/app.tar.gz", {{"redirects", 1}});
    ASSERT_TRUE(platform::http_head(server.url("/studio/app.tar.gz"), trusting(server)));
    // A request for a missing file still appears in the log.
    EXPECT_FALSE(platform::http_get(server.url("/studio/latest.json"), trusting(server)));  // not there: 404
    EXPECT_EQ(server.requests(), (std::vector<std::string>{"HEAD /studio/app.tar.gz", "HEAD /studio/app.tar.gz?hop=1",
                                                           "GET /studio/latest.json"}));
}

TEST(ReleaseServer, AFixedPortInUseIsTakenInTurn) {
    auto first = std::make_unique<ReleaseServer>();
    auto port = first->port();
    bool waited = false;
    ReleaseServer::Options same_port;
    same_port.port = port;
    // The first one goes only once the second has found the port busy.
    same_port.on_port_busy = [&] {
        waited = true;
        first.reset();
    };
    ReleaseServer second(same_port);
    EXPECT_TRUE(waited);
    EXPECT_EQ(second.port(), port);
    second.put_file("/studio/latest.json", "{}");
    auto response = platform::http_get(second.url("/studio/latest.json"), trusting(second));
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->read_all(100), "{}");
}

}  // namespace
}  // namespace test_support
