#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/pipeline.hpp"
#include "support/release_fixture.hpp"
#include "support/release_server.hpp"
#include "support/scratch.hpp"
#include "support/unpack_tools.hpp"

namespace test_support {

inline std::vector<std::string> folder_names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Everything one in-process installation needs, in a scratch folder: the
// temporary folder, HOME and the Applications folder, the release server and
// the settings that point at them.
struct InstallSandbox {
    InstallSandbox() : InstallSandbox(ReleaseServer::Options{}) {}
    explicit InstallSandbox(ReleaseServer::Options options) : server(options) {
        settings.release_server_base = server.studio_base();
        settings.public_keys = {test_public_key()};
        settings.ca_bundle = server.ca_bundle();
        settings.arguments = {"tessarine-setup"};
        settings.tools.tar = tar_under_test();
        settings.inflater = inflater_under_test();
        settings.system_applications = applications;
        settings.temporary_folder = scratch / "tmp";
        settings.home = scratch / "home";
        if (signs_manifests()) {
            settings.manifest_signatures = engine::ManifestSignatures::required;
            settings.build_time = static_cast<std::int64_t>(std::time(nullptr));
        }
    }

    bool install() {
        page = std::make_shared<RecordingChannel>();
        return app::run_install(page, cancel, settings).has_value();
    }
    nlohmann::ordered_json final_record() const { return page->records().back(); }

    std::filesystem::path working_folder() const { return scratch / "tmp" / "Tessarine Studio Setup"; }
    std::filesystem::path bundle() const { return applications / "Tessarine Studio.app"; }

    ScratchFolder scratch;
    std::filesystem::path applications = scratch / "Applications";
    bool folders_made = std::filesystem::create_directories(scratch / "tmp") &&
                        std::filesystem::create_directories(scratch / "home") &&
                        std::filesystem::create_directories(applications);
    ReleaseServer server;
    engine::InstallSettings settings;
    std::atomic<bool> cancel{false};
    std::shared_ptr<RecordingChannel> page = std::make_shared<RecordingChannel>();
};

// The real program started headless in the background, its standard output
// read line by line while it runs.
class BackgroundRun {
public:
    // `file_size_limit`: as `ulimit -f` would set it, in bytes (none: unlimited).
    BackgroundRun(const std::filesystem::path& tmpdir, const std::filesystem::path& home,
                  std::optional<rlim_t> file_size_limit = std::nullopt) {
        // Built before fork: the child only calls what is safe after it.
        std::vector<std::string> environment = {"TMPDIR=" + tmpdir.string(), "HOME=" + home.string()};
        if (const char* path = std::getenv("PATH")) environment.push_back(std::string("PATH=") + path);
        std::vector<char*> envp;
        for (auto& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        auto binary = program_under_test();
        char install[] = "--install";
        char* argv[] = {binary.data(), install, nullptr};

        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            // As started from a terminal, whatever started these tests.
            for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGXFSZ}) ::signal(signal, SIG_DFL);
            if (file_size_limit) {
                struct rlimit limit{*file_size_limit, *file_size_limit};
                if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
            }
            dup2(out[1], STDOUT_FILENO);
            execve(binary.c_str(), argv, envp.data());
            _exit(127);
        }
        close(out[1]);
        out_ = out[0];
    }
    ~BackgroundRun() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
    }
    BackgroundRun(const BackgroundRun&) = delete;
    BackgroundRun& operator=(const BackgroundRun&) = delete;

    // The next record, or none when the output ended or nothing came within `timeout_ms`.
    std::optional<nlohmann::ordered_json> next_record(int timeout_ms = 30'000) {
        while (true) {
            auto newline = pending_.find('\n');
            if (newline != std::string::npos) {
                auto line = pending_.substr(0, newline);
                pending_.erase(0, newline + 1);
                return nlohmann::ordered_json::parse(line);
            }
            pollfd ready{out_, POLLIN, 0};
            if (poll(&ready, 1, timeout_ms) <= 0) return std::nullopt;
            char buffer[4096];
            auto count = read(out_, buffer, sizeof buffer);
            if (count <= 0) return std::nullopt;
            pending_.append(buffer, static_cast<std::size_t>(count));
        }
    }

    // Reads records until one satisfies `wanted`.
    template <class Predicate>
    std::optional<nlohmann::ordered_json> wait_for(Predicate wanted) {
        while (auto record = next_record()) {
            if (wanted(*record)) return record;
        }
        return std::nullopt;
    }

    void kill_now() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    pid_t pid() const { return pid_; }
    void send(int signal) const { kill(pid_, signal); }
    // As a reader of the progress lines that goes away would.
    void stop_reading() {
        close(out_);
        out_ = -1;
    }
    // Every record left until the output ends.
    std::vector<nlohmann::ordered_json> rest() {
        std::vector<nlohmann::ordered_json> records;
        while (auto record = next_record()) records.push_back(*record);
        return records;
    }

    // The exit status once the program has ended (-1 when it did not exit normally).
    int wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string pending_;
};

}  // namespace test_support
