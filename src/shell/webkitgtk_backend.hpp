/*
 * A GTK 3 backend in which create_windows initialises GTK and builds one window with its web view
 * for each configured window, and run_loop then blocks in gtk_main and returns exit_status_. emit
 * may be called from any thread: it queues under events_lock_, and deliver_events drains that
 * queue on the loop into every window not yet destroyed.
 */
#pragma once

// The shell's backend over WebKitGTK and GTK 3.

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "shell/core.hpp"

namespace shell {

struct GtkWindowParts;

// Windows of GTK 3 holding WebKitGTK 4.1 web views.
class WebKitGtkBackend final : public Backend {
public:
    explicit WebKitGtkBackend(AppCore& core);
    ~WebKitGtkBackend() override;

    platform::Status create_windows(const Context& context) override;
    int run_loop() override;
    platform::Status emit(std::string_view event, std::string payload_json) override;
    void exit(int status) override;
    bool has_window(std::string_view label) const override;
    platform::Status operate(std::string_view label, WindowOperation operation) override;

    // Used by the toolkit's callbacks.
    AppCore& core() { return core_; }
    const Context& context() const { return context_; }
    void deliver_events();
    void window_closed();

private:
    GtkWindowParts* find(std::string_view label) const;

    AppCore& core_;
    Context context_;
    // Each window's parts sit behind a unique_ptr because the toolkit's callbacks keep raw
    // pointers to them.
    std::vector<std::unique_ptr<GtkWindowParts>> windows_;
    std::mutex events_lock_;
    std::deque<std::pair<std::string, std::string>> events_;
    bool delivery_scheduled_ = false;
    int exit_status_ = 0;
};

}  // namespace shell
