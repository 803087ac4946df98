// The shell's start-up and exit, in child processes under Xvfb: the shell
// ends its process when the application exits, so each case runs as a
// death test and reports through its exit status. Each waits on what it
// checks (the window mapped, the page loaded), never a fixed time.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "shell/shell.hpp"

namespace shelltest {
std::span<const shell::EmbeddedFile> event_page_files();
}

namespace shell = shell;
using namespace std::chrono_literals;

namespace {

constexpr const char* TITLE = "Shell Test Window";

// "IsViewable", "IsUnMapped", or "" when X knows no window of that name.
std::string map_state() {
    std::FILE* pipe = popen((std::string("xwininfo -name '") + TITLE + "' 2>/dev/null").c_str(), "r");
    if (!pipe) return "";
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    pclose(pipe);
    auto at = output.find("Map State: ");
    if (at == std::string::npos) return "";
    auto end = output.find('\n', at);
    return output.substr(at + 11, end - at - 11);
}

// Polls the window's map state; the limit only ends a test that would hang.
bool becomes_viewable() {
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (map_state() == "IsViewable") return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// A hidden window showing the event page, which calls "ready" once loaded.
shell::Context hidden_window_context() {
    shell::WindowConfig window;
    window.label = "main";
    window.title = TITLE;
    window.width = 400;
    window.height = 300;
    window.visible = false;
    window.resizable = false;
    window.decorations = false;
    shell::AppConfig config;
    config.product_name = TITLE;
    config.windows = {window};
    return shell::Context{config, shelltest::event_page_files()};
}

enum Outcome {
    Passed = 0,
    ShownBeforeHook = 3,
    NeverShown = 4,
    ShownWithoutHook = 5,
    NoWindow = 6,
    OutOfOrder = 7,
};

[[noreturn]] void run_app(shell::Builder builder) {
    auto reason = std::move(builder).run(hidden_window_context());
    std::fprintf(stderr, "could not start: %s\n", reason.c_str());
    std::exit(100);
}

void show_after_checking_hidden() {
    shell::Builder builder;
    builder.setup([](const shell::AppHandle& app) -> platform::Status {
        if (map_state() == "IsViewable") app.exit(ShownBeforeHook);
        auto window = app.window("main");
        if (!window) {
            app.exit(NoWindow);
            return {};
        }
        (void)window->show();
        (void)window->focus();
        (void)app.spawn_blocking([app] { app.exit(becomes_viewable() ? Passed : NeverShown); });
        return {};
    });
    run_app(std::move(builder));
}

// By the time the page has loaded, a window shown on creation would long be
// mapped: X handles requests in order, and the load took many of them.
void hook_that_shows_nothing() {
    shell::Builder builder;
    builder.invoke_handler([](const shell::Invocation& call) -> std::optional<shell::CommandResult> {
        if (call.command != "ready") return std::nullopt;
        (void)call.app.spawn_blocking([app = call.app] {
            app.exit(map_state() == "IsViewable" ? ShownWithoutHook : Passed);
        });
        return shell::Json(nullptr);
    });
    run_app(std::move(builder));
}

struct Counter {
    int value = 41;
};

// The exit comes from a pool thread once the page has loaded, so the event
// loop is running when it is asked to end.
void exit_status_from_a_worker_thread() {
    shell::Builder builder;
    builder.manage(Counter{}).invoke_handler([](const shell::Invocation& call) -> std::optional<shell::CommandResult> {
        if (call.command != "ready") return std::nullopt;
        int status = call.app.state<Counter>() ? call.app.state<Counter>()->value + 1 : 1;
        (void)call.app.spawn_blocking([app = call.app, status] { app.exit(status); });
        return shell::Json(nullptr);
    });
    run_app(std::move(builder));
}

constexpr int EVENT_THREADS = 4;
constexpr int EVENTS_PER_THREAD = 50;

// Several threads of the pool send numbered events at once; the page checks
// that each thread's events reached its listener in the order sent.
void events_from_many_threads() {
    shell::Builder builder;
    builder.invoke_handler([](const shell::Invocation& call) -> std::optional<shell::CommandResult> {
        if (call.command == "ready") {
            for (int thread = 0; thread < EVENT_THREADS; ++thread) {
                (void)call.app.spawn_blocking([app = call.app, thread] {
                    for (int index = 0; index < EVENTS_PER_THREAD; ++index) {
                        (void)app.emit("order", shell::Json{{"thread", thread}, {"index", index}}.dump());
                    }
                });
            }
            return shell::Json(nullptr);
        }
        if (call.command == "result") {
            bool complete = call.args.value("received", 0) == EVENT_THREADS * EVENTS_PER_THREAD;
            call.app.exit(complete && call.args.value("inOrder", false) ? Passed : OutOfOrder);
            return shell::Json(nullptr);
        }
        return std::nullopt;
    });
    auto context = hidden_window_context();
    context.files = shelltest::event_page_files();
    context.config.windows[0].page = "index.html?count=" + std::to_string(EVENT_THREADS * EVENTS_PER_THREAD);
    auto reason = std::move(builder).run(context);
    std::fprintf(stderr, "could not start: %s\n", reason.c_str());
    std::exit(100);
}

}  // namespace

TEST(ShellEvents, EachSendersEventsArriveInOrder) {
    EXPECT_EXIT(events_from_many_threads(), testing::ExitedWithCode(Passed), "");
}

TEST(ShellStartUp, WindowIsHiddenUntilTheHookShowsIt) {
    EXPECT_EXIT(show_after_checking_hidden(), testing::ExitedWithCode(Passed), "");
}

TEST(ShellStartUp, HiddenWindowStaysHiddenWithoutTheHook) {
    EXPECT_EXIT(hook_that_shows_nothing(), testing::ExitedWithCode(Passed), "");
}

TEST(ShellExit, EndsWithTheStatusAskedForFromAnyThread) {
    EXPECT_EXIT(exit_status_from_a_worker_thread(), testing::ExitedWithCode(42), "");
}
