/*
 * Implements the toolkit-free handles over the shared AppCore. Window and AppHandle hold only a
 * shared pointer to it and forward to its backend, pool and state map. Builder moves its collected
 * state, handler and hook into a fresh core, creates the backend and windows, runs the hook and
 * then the loop.
 */
#include "shell/shell.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cstdio>

#include "shell/core.hpp"

namespace shell {
namespace {

constexpr const char* NO_APPLICATION = "the application is not running";

// NOTE: pipeline workers may still be running on the pool when the loop
// ends. Static destructors and library exit handlers (TLS, curl) would run
// under their feet, so the process ends without them once the standard
// streams are flushed.
[[noreturn]] void end_process(int status) {
    // Flushing first keeps buffered standard output, which _exit would otherwise discard.
    std::fflush(nullptr);
    _exit(status);
}

}  // namespace

Window::Window(std::shared_ptr<AppCore> core, std::string label) : core_(std::move(core)), label_(std::move(label)) {}

// Each operation goes to the backend by label; Window itself does not check that the label names a
// window.
platform::Status Window::show() const { return core_->backend->operate(label_, WindowOperation::Show); }
platform::Status Window::focus() const { return core_->backend->operate(label_, WindowOperation::Focus); }
platform::Status Window::minimize() const { return core_->backend->operate(label_, WindowOperation::Minimize); }
platform::Status Window::start_dragging() const { return core_->backend->operate(label_, WindowOperation::StartDragging); }

AppHandle::AppHandle(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

platform::Status AppHandle::emit(std::string_view event, std::string payload_json) const {
    if (!core_->backend) return platform::failure(NO_APPLICATION);
    return core_->backend->emit(event, std::move(payload_json));
}

std::optional<Window> AppHandle::window(std::string_view label) const {
    // A Window is returned only for a label the backend reports having.
    if (!core_->backend || !core_->backend->has_window(label)) return std::nullopt;
    return Window(core_, std::string(label));
}

void AppHandle::exit(int status) const {
    // With no backend there is no loop to stop, so the process ends at once; end_process never
    // returns, so the next line never sees a null backend.
    if (!core_->backend) end_process(status);
    core_->backend->exit(status);
}

platform::Status AppHandle::spawn_blocking(std::function<void()> work) const { return core_->pool.spawn(std::move(work)); }

// state<T> casts the stored pointer back to T, which matches because manage<T> stored a T under
// the same type_index.
void* AppHandle::find_state(std::type_index type) const {
    auto found = core_->states.find(type);
    return found == core_->states.end() ? nullptr : found->second.get();
}

Builder::Builder() = default;

Builder& Builder::invoke_handler(CommandHandler handler) {
    handler_ = std::move(handler);
    return *this;
}

Builder& Builder::setup(SetupHook hook) {
    hook_ = std::move(hook);
    return *this;
}

std::string Builder::run(Context context) && {
    // make_shared gives the core the owning shared_ptr that shared_from_this in answer_command
    // needs. The builder is consumed because its state, handler and hook are moved out.
    auto core = std::make_shared<AppCore>();
    core->states = std::move(states_);
    core->handler = std::move(handler_);
    core->config = context.config;
    core->backend = make_backend(*core);
    // Failures from window creation or the hook return their text. Otherwise the loop's status
    // ends the process, and run never returns.
    if (auto created = core->backend->create_windows(context); !created) return created.error().message();
    if (hook_) {
        if (auto ready = hook_(AppHandle(core)); !ready) return fmt::format("the set-up hook failed: {}", ready.error());
    }
    end_process(core->backend->run_loop());
}

}  // namespace shell
