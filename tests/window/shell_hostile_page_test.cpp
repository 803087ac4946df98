// A page that attacks the bridge (hostile-page/hostile.js), in a child
// process under Xvfb: every call must settle with the right answer, nothing
// outside the granted commands and window operations may happen, and the
// process and its window must still be there when the page reports.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/window_config.hpp"
#include "shell/errors.hpp"
#include "shell/shell.hpp"

namespace shelltest {
std::span<const shell::EmbeddedFile> hostile_page_files();
}

namespace shell = shell;
using namespace std::chrono_literals;

namespace {

enum Outcome {
    Passed = 0,
    PageFoundFaults = 3,
    WindowGone = 4,
    TimedOut = 5,
    NothingChecked = 6,
};

// Fewer checks than this means the page stopped early.
constexpr int MIN_CHECKS = 1000;

shell::Context hostile_page_context() {
    shell::WindowConfig window;
    window.label = "main";
    window.title = "Shell Hostile Page";
    window.width = 400;
    window.height = 300;
    window.visible = false;
    window.resizable = false;
    window.decorations = false;
    shell::AppConfig config;
    config.product_name = window.title;
    config.windows = {window};
    config.content_security_policy = app::CONTENT_SECURITY_POLICY;
    config.granted_window_operations = {"minimize", "startDragging"};
    return shell::Context{config, shelltest::hostile_page_files()};
}

shell::CommandResult size_of_text(const shell::Json& args) {
    auto text = args.find("text");
    if (text == args.end() || !text->is_string()) {
        return platform::failure(shell::invalid_args_error("size", "text", "expected a string"));
    }
    return shell::Json(text->get_ref<const std::string&>().size());
}

int verdict(const shell::Invocation& call) {
    const auto& failures = call.args.at("failures");
    for (const auto& failure : failures) std::fprintf(stderr, "%s\n", failure.get<std::string>().c_str());
    if (!failures.empty()) return PageFoundFaults;
    if (call.args.value("checked", 0) < MIN_CHECKS) return NothingChecked;
    return call.app.window("main") ? Passed : WindowGone;
}

std::optional<shell::CommandResult> hostile_page_commands(const shell::Invocation& call) {
    if (call.command == "echo") return shell::Json{{"command", call.command}, {"args", call.args}};
    if (call.command == "size") return size_of_text(call.args);
    if (call.command == "flag") {
        auto enabled = shell::bool_argument("flag", call.args, "enabled");
        if (!enabled) return shell::CommandResult(platform::failure(enabled.error()));
        return shell::Json(*enabled);
    }
    if (call.command == "throws") throw std::runtime_error("thrown on purpose");
    if (call.command == "ping") {
        (void)call.app.emit("ping", call.args.dump());
        return shell::Json(nullptr);
    }
    if (call.command == "result") {
        call.app.exit(verdict(call));
        return shell::Json(nullptr);
    }
    return std::nullopt;
}

[[noreturn]] void run_hostile_page() {
    shell::Builder builder;
    builder.invoke_handler(hostile_page_commands).setup([](const shell::AppHandle& app) -> platform::Status {
        // Only a hang guard: longer than any call's own limit in the page.
        (void)app.spawn_blocking([app] {
            std::this_thread::sleep_for(240s);
            std::fprintf(stderr, "the page did not report within 240 s\n");
            app.exit(TimedOut);
        });
        return {};
    });
    auto reason = std::move(builder).run(hostile_page_context());
    std::fprintf(stderr, "could not start: %s\n", reason.c_str());
    std::exit(100);
}

}  // namespace

TEST(ShellBridgeUnderAttack, EveryCallSettlesAndNothingOutsideTheGrantsHappens) {
    EXPECT_EXIT(run_hostile_page(), testing::ExitedWithCode(Passed), "");
}
