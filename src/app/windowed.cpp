#include "app/windowed.hpp"

#include <fmt/format.h>

#if TESSARINE_HAS_SHELL

#include <cstdio>
#include <optional>
#include <utility>

#include "app/cancel.hpp"
#include "app/commands.hpp"
#include "app/launch.hpp"
#include "app/pipeline.hpp"
#include "app/window_config.hpp"
#include "shell/shell.hpp"
#include "platform/termination.hpp"
#include "platform/thread.hpp"

namespace app {
namespace {



constexpr std::size_t CONTEXT_STACK_BYTES = 8 * 1024 * 1024;
constexpr int FATAL_STATUS = 101;

// The pipeline's view of the page: events through a clone of the application handle.
class PageEvents final : public engine::PageChannel {
public:
    explicit PageEvents(shell::AppHandle app) : app_(std::move(app)) {}

    void emit(std::string_view event, const std::string& payload_json) noexcept override {
        try {
            (void)app_.emit(event, payload_json);
        } catch (...) {
            // An undeliverable record is lost.
        }
    }

private:
    shell::AppHandle app_;
};

// The commands' view of the running application.
class ShellHost final : public CommandHost {
public:
    explicit ShellHost(const shell::AppHandle& app) : app_(app) {}

    const Cancel& cancel() const override { return *app_.state<Cancel>(); }
    const InstallSlot& install_slot() const override { return *app_.state<InstallSlot>(); }
    engine::ProgressSink page() const override { return std::make_shared<PageEvents>(app_); }
    platform::Status run_blocking(std::function<void()> work) const override {
        return app_.spawn_blocking(std::move(work));
    }
    void exit(int status) const override { app_.exit(status); }
    Pipeline pipeline() const override {
        return [settings = settings()](const engine::ProgressSink& page, const std::atomic<bool>& cancel) {
            return run_install(page, cancel, settings);
        };
    }
    engine::InstallSettings settings() const override { return *app_.state<engine::InstallSettings>(); }

private:
    const shell::AppHandle& app_;
};

std::optional<shell::CommandResult> answer_page(const shell::Invocation& call) {
    return handle_command(call.command, call.args, ShellHost(call.app));
}

// Showing and focusing may fail (no window manager, minimised): start-up goes on.
void show_main_window(const shell::AppHandle& app) {
    if (auto window = app.window(MAIN_WINDOW)) {
        (void)window->show();
        (void)window->focus();
    }
}

// From now on a request from outside to end the program closes it as the
// close button does; held until then, it waits for this. Without the thread
// that answers them the requests stay unanswered, and the window stays open.
void close_on_termination_requests(const shell::AppHandle& app) {
    (void)platform::answer_termination_requests([app](int) { (void)close_setup(ShellHost(app)); });
}

platform::Status set_up_main_window(const shell::AppHandle& app) {
    show_main_window(app);
    close_on_termination_requests(app);
    return {};
}

}  // namespace

int run_windowed(engine::InstallSettings settings) {
    shell::Builder builder;
    builder.manage(Cancel{})
        .manage(InstallSlot{})
        .manage(std::move(settings))
        .invoke_handler(answer_page)
        .setup(set_up_main_window);

    std::optional<platform::Result<shell::Context>> context;
    auto thread = platform::run_on_thread_with_stack(CONTEXT_STACK_BYTES, [&] { context = generate_context(); });
    if (!thread) {
        fmt::print(stderr, "fatal: unable to create thread with 8MiB stack: {}\n", thread.error());
        return FATAL_STATUS;
    }
    if (!*context) {
        fmt::print(stderr, "failed to build the generated application context: {}\n", context->error());
        return FATAL_STATUS;
    }
    auto reason = std::move(builder).run(std::move(**context));
    fmt::print(stderr, "error while running Tessarine Studio Setup: {}\n", reason);
    return FATAL_STATUS;
}

}  // namespace app

#else

#include <cstdio>

namespace app {

// Built without the window (TESSARINE_WINDOW off): say so instead of pretending to run.
int run_windowed(engine::InstallSettings) {
    std::fputs("error while running Tessarine Studio Setup: this build has no window; use --install\n", stderr);
    return 101;
}

}  // namespace app

#endif
