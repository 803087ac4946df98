/*
 * Runs a node script as an HTTPS release server for tests and controls it through files in a
 * private temporary folder. The constructor makes that folder, picks the served root, writes the
 * rules file, spawns node with its standard output on a pipe, and waits for "listening PORT" to
 * learn the port. Tests place files under the root with put_file and change per-path rules, which
 * are rewritten to rules.json. They read back requests.log and connections.log as the server
 * writes them. The destructor terminates node and removes the control folder, and with it any root
 * made inside it.
 */
#include "support/release_server.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

// Handed to posix_spawnp so node inherits the test's environment, including the PATH used to find
// it.
extern char** environ;

namespace test_support {
namespace {

namespace fs = std::filesystem;

// One deadline covers node's start-up and any waiting for a busy port.
constexpr auto STARTUP_LIMIT = std::chrono::seconds(90);

fs::path make_temporary_folder() {
    auto pattern = (fs::temp_directory_path() / "release-server-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place in the string's buffer, so pattern then names the
    // created folder.
    if (!mkdtemp(pattern.data())) {
        throw std::runtime_error(std::string("release server: cannot make a temporary folder: ") +
                                 std::strerror(errno));
    }
    return pattern;
}

// Reads the child's lines until "listening PORT" (or the output ends), within
// the start-up limit; `on_waiting` hears a "waiting PORT" line. Returns the last line.
std::string read_until_listening(int fd, const std::function<void()>& on_waiting) {
    std::string pending;
    auto give_up = std::chrono::steady_clock::now() + STARTUP_LIMIT;
    while (true) {
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            auto line = pending.substr(0, end);
            pending.erase(0, end + 1);
            // Every complete line is handled. "waiting" lines call on_waiting and reading goes on,
            // and the first other line is returned even if it is an error message.
            if (!line.starts_with("waiting ")) return line;
            if (on_waiting) on_waiting();
        }
        // Recomputed on every pass, so the total time stays within STARTUP_LIMIT however many
        // reads happen.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
        if (left.count() <= 0) throw std::runtime_error("release server: no port announced in time");
        pollfd waiting{fd, POLLIN, 0};
        if (poll(&waiting, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
        char chunk[256];
        auto count = ::read(fd, chunk, sizeof chunk);
        // End of output, when the child closes its standard output. The leftover partial text is
        // returned, and start then rejects it for lacking the prefix.
        if (count == 0) break;
        if (count < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            break;
        }
        pending.append(chunk, static_cast<std::size_t>(count));
    }
    return pending;
}

}  // namespace

// Both may be copied elsewhere (TESSARINE_TEST_FIXTURE_DIR, TESSARINE_TEST_SERVER_SCRIPT)
// for a run as another user, who may not read the build's own.
fs::path fixture_dir() {
    const char* copied = std::getenv("TESSARINE_TEST_FIXTURE_DIR");
    return copied != nullptr ? fs::path(copied) : fs::path(TESSARINE_FIXTURE_DIR);
}

namespace {

std::string server_script() {
    const char* copied = std::getenv("TESSARINE_TEST_SERVER_SCRIPT");
    return copied != nullptr ? std::string(copied) : std::string(TESSARINE_TEST_DIR) + "/server/release_server.mjs";
}

}  // namespace

ReleaseServer::ReleaseServer() : ReleaseServer(Options{}) {}

ReleaseServer::ReleaseServer(Options options) {
    control_dir_ = make_temporary_folder();
    // An empty root puts the served files inside the control folder, so they go when it is
    // removed.
    if (options.root.empty()) {
        root_ = control_dir_ / "root";
        fs::create_directories(root_);
        owns_root_ = true;
    } else {
        root_ = fs::absolute(options.root);
    }
    // Written before node starts, so the path given to --rules already exists.
    write_rules();
    try {
        start(options);
    } catch (...) {
        std::error_code ignored;
        fs::remove_all(control_dir_, ignored);
        throw;
    }
}

void ReleaseServer::start(const Options& options) {
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("release server: cannot make a pipe");

    std::vector<std::string> arguments = {
        "node",
        server_script(),
        "--root", root_.string(),
        "--cert", (fixture_dir() / "server.pem").string(),
        "--key", (fixture_dir() / "server-key.pem").string(),
        "--port", std::to_string(options.port),
        "--port-wait-ms", std::to_string(options.port == 0 ? 0 : options.port_wait_ms),
        "--rules", (control_dir_ / "rules.json").string(),
        "--log", (control_dir_ / "requests.log").string(),
        "--connections", (control_dir_ / "connections.log").string(),
    };
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The write end is duplicated onto the child's standard output, so the child keeps only that
    // copy of it.
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    int spawned = posix_spawnp(&pid_, "node", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its write end so that reading sees end of output once the child's output
    // closes.
    close(pipe_fds[1]);
    // posix_spawnp returns an error number instead of setting errno, hence strerror(spawned).
    if (spawned != 0) {
        close(pipe_fds[0]);
        pid_ = -1;
        throw std::runtime_error(std::string("release server: cannot start node: ") + std::strerror(spawned));
    }

    auto line = read_until_listening(pipe_fds[0], options.on_port_busy);
    close(pipe_fds[0]);
    constexpr std::string_view prefix = "listening ";
    if (!line.starts_with(prefix)) {
        // Kills and reaps the child so no server outlives a failed start.
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        throw std::runtime_error("release server did not start (see its standard error): " + line);
    }
    // "listening 8443" gives port 8443.
    port_ = static_cast<std::uint16_t>(std::stoi(line.substr(prefix.size())));
}

ReleaseServer::~ReleaseServer() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    fs::remove_all(control_dir_, ignored);
}

std::string ReleaseServer::origin() const { return "https://localhost:" + std::to_string(port_); }

std::string ReleaseServer::url(std::string_view path) const { return origin() + std::string(path); }

std::string ReleaseServer::ca_bundle() const { return (fixture_dir() / "ca.pem").string(); }

fs::path ReleaseServer::put_file(std::string_view path, std::string_view bytes) const {
    // relative_path drops the leading '/', so "/downloads/a.tar.gz" lands at
    // root_/downloads/a.tar.gz instead of an absolute path replacing root_.
    auto file = root_ / fs::path(path).relative_path();
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("release server: cannot write " + file.string());
    return file;
}

void ReleaseServer::set_rule(std::string_view path, const nlohmann::json& rule) {
    // Keyed by path, so a second rule for the same path replaces the first.
    rules_[std::string(path)] = rule;
    write_rules();
}

void ReleaseServer::clear_rules() {
    rules_ = nlohmann::json::object();
    write_rules();
}

void ReleaseServer::write_rules() const {
    // Written beside and renamed over, so the server never reads half a file.
    auto target = control_dir_ / "rules.json";
    auto staging = control_dir_ / "rules.json.new";
    {
        std::ofstream out(staging, std::ios::trunc);
        out << rules_.dump();
        if (!out) throw std::runtime_error("release server: cannot write its rules");
    }
    // A rename within one folder replaces the target in one step.
    fs::rename(staging, target);
}

std::vector<std::string> ReleaseServer::requests() const {
    std::vector<std::string> lines;
    // Read afresh on each call. A log not yet written gives an empty vector.
    std::ifstream in(control_dir_ / "requests.log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::size_t ReleaseServer::connections() const {
    std::ifstream in(control_dir_ / "connections.log");
    std::size_t count = 0;
    // Each line of connections.log counts as one connection.
    for (std::string line; std::getline(in, line);) ++count;
    return count;
}

}  // namespace test_support
