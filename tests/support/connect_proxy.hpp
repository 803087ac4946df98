#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

// A local HTTP proxy on a free port of its own, for HTTPS requests: it
// either refuses every tunnel (each CONNECT answered with 403 and the
// connection closed) or opens each tunnel to the host and port the CONNECT
// names and relays both ways until either side closes.
class ConnectProxy {
public:
    enum class Mode { Refuse, Tunnel };

    explicit ConnectProxy(Mode mode);
    ~ConnectProxy();
    ConnectProxy(const ConnectProxy&) = delete;
    ConnectProxy& operator=(const ConnectProxy&) = delete;

    // "http://127.0.0.1:PORT"
    std::string url() const;
    // The request line of every CONNECT since the last call
    // ("CONNECT localhost:PORT HTTP/1.1"), oldest first.
    std::vector<std::string> take_requests();

private:
    void serve();
    void tunnel(int client, std::string target, std::string early_bytes);
    void forget(int socket);

    Mode mode_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::mutex mutex_;
    std::vector<std::string> requests_;
    std::set<int> open_sockets_;
    std::vector<std::thread> tunnels_;
    std::thread acceptor_;
};

}  // namespace test_support
