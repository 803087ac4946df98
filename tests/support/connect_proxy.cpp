/*
 * Runs a loopback HTTP proxy that answers CONNECT requests. The constructor binds a listener on a
 * port the kernel picks and starts an acceptor thread running serve. For each connection, serve
 * reads the request head and records its request line, then either answers 403 or starts a tunnel
 * thread. Each tunnel connects to the named target, replies 200, forwards any bytes that came
 * after the head, and relays until one side stops. Sockets in use are kept in open_sockets_ under
 * mutex_, so the destructor can shut them down to wake blocked threads before joining them.
 */
#include "support/connect_proxy.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string_view>
#include <utility>

namespace test_support {
namespace {

// Loops because send may write fewer bytes than asked. MSG_NOSIGNAL makes a closed peer give an
// error instead of raising SIGPIPE, and any error or zero-byte send gives false.
bool send_all(int socket, std::string_view bytes) {
    while (!bytes.empty()) {
        auto sent = send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// A connection to "host:port", or -1.
int connect_to(const std::string& target) {
    // The last colon splits host from port, so "localhost:8443" gives host "localhost" and port
    // "8443".
    auto colon = target.rfind(':');
    if (colon == std::string::npos) return -1;
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(target.substr(0, colon).c_str(), target.substr(colon + 1).c_str(), &hints, &found) != 0) {
        return -1;
    }
    int connected = -1;
    // NOTE: "localhost" may resolve to ::1 first while the server listens on 127.0.0.1 only.
    for (auto* address = found; address != nullptr && connected < 0; address = address->ai_next) {
        connected = socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol);
        if (connected >= 0 && connect(connected, address->ai_addr, address->ai_addrlen) != 0) {
            close(connected);
            connected = -1;
        }
    }
    freeaddrinfo(found);
    return connected;
}

// Copies bytes both ways until either side closes or fails.
void relay(int client, int server) {
    pollfd ends[] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    char buffer[64 * 1024];
    while (poll(ends, 2, -1) > 0) {
        for (int i = 0; i < 2; ++i) {
            // revents also carries POLLHUP or POLLERR, so a closed or failed side reaches recv
            // too, which then returns 0 or -1 and ends the relay.
            if (ends[i].revents == 0) continue;
            auto count = recv(ends[i].fd, buffer, sizeof buffer, 0);
            if (count <= 0 || !send_all(ends[1 - i].fd, std::string_view(buffer, static_cast<std::size_t>(count)))) {
                return;
            }
        }
    }
}

}  // namespace

ConnectProxy::ConnectProxy(Mode mode) : mode_(mode) {
    // The address is left at port 0 so bind takes a free port, which getsockname then reads back
    // into address.
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 8) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("the proxy cannot listen");
    }
    port_ = ntohs(address.sin_port);
    // Started last, once listener_ and port_ are set, because serve uses them at once.
    acceptor_ = std::thread([this] { serve(); });
}

ConnectProxy::~ConnectProxy() {
    // NOTE: shutting a socket down wakes the accept or poll waiting on it.
    shutdown(listener_, SHUT_RDWR);
    // Joined before the open sockets are touched, so no new tunnel or socket can appear after this
    // point.
    acceptor_.join();
    close(listener_);
    {
        std::lock_guard lock(mutex_);
        for (int open : open_sockets_) shutdown(open, SHUT_RDWR);
    }
    // tunnels_ is only changed by the acceptor thread, which has ended, so iterating it needs no
    // lock.
    for (auto& tunnel : tunnels_) tunnel.join();
}

std::string ConnectProxy::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> ConnectProxy::take_requests() {
    std::lock_guard lock(mutex_);
    // Leaves requests_ empty, so each request line is returned by exactly one call.
    return std::exchange(requests_, {});
}

void ConnectProxy::serve() {
    while (true) {
        int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;
        std::string request;
        char buffer[1024];
        // Reads up to the blank line that ends the head. Bytes already past it become early_bytes.
        // On close or error the loop stops with a partial head, which header_end then finds
        // incomplete and answers with 403.
        while (request.find("\r\n\r\n") == std::string::npos) {
            auto count = recv(client, buffer, sizeof buffer, 0);
            if (count <= 0) break;
            request.append(buffer, static_cast<std::size_t>(count));
        }
        auto request_line = request.substr(0, request.find("\r\n"));
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request_line);
        }
        // "CONNECT host:port HTTP/1.1"
        auto target_start = request_line.find(' ');
        auto target_end = request_line.rfind(' ');
        auto header_end = request.find("\r\n\r\n");
        // With no space or only one, both finds return the same position, so the request is
        // refused. For "CONNECT a:1 HTTP/1.1" the spaces sit at 7 and 11, and the target is
        // substr(8, 3) = "a:1".
        if (mode_ == Mode::Refuse || target_start == target_end || header_end == std::string::npos) {
            (void)send_all(client, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
            close(client);
            continue;
        }
        {
            std::lock_guard lock(mutex_);
            // Registered before the tunnel thread exists, so the destructor can shut the client
            // down even while connect_to is still blocking.
            open_sockets_.insert(client);
        }
        tunnels_.emplace_back(&ConnectProxy::tunnel, this, client,
                              request_line.substr(target_start + 1, target_end - target_start - 1),
                              request.substr(header_end + 4));
    }
}

void ConnectProxy::tunnel(int client, std::string target, std::string early_bytes) {
    int server = connect_to(target);
    if (server < 0) {
        (void)send_all(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
    } else {
        {
            std::lock_guard lock(mutex_);
            // The server socket becomes known only after connect_to returns. Until then only the
            // client is in the set.
            open_sockets_.insert(server);
        }
        // Early bytes go out only after the 200 reply. An empty early_bytes sends nothing and
        // counts as success.
        if (send_all(client, "HTTP/1.1 200 Connection established\r\n\r\n") && send_all(server, early_bytes)) {
            relay(client, server);
        }
        forget(server);
    }
    forget(client);
}

// Closed only once no one can shut it down any more, so that its number,
// taken again by a new socket, is never shut down by mistake.
void ConnectProxy::forget(int socket) {
    std::lock_guard lock(mutex_);
    open_sockets_.erase(socket);
    close(socket);
}

}  // namespace test_support
