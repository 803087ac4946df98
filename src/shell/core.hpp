#pragma once

// What every backend shares: the application's state, its command handler,
// its pool, and the operations a toolkit backend must provide.

#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include "shell/shell.hpp"
#include "shell/thread_pool.hpp"

namespace shell {

enum class WindowOperation { Show, Focus, Minimize, StartDragging };

// One toolkit. Everything but `emit` and `exit` runs on the main thread.
class Backend {
public:
    virtual ~Backend() = default;

    // Initialises the toolkit and creates the configured windows; fails with
    // the toolkit's description (for example when there is no display).
    [[nodiscard]] virtual platform::Status create_windows(const Context& context) = 0;
    // Runs the event loop until `exit` or until the last window is closed;
    // the status asked for (0 in the latter case).
    virtual int run_loop() = 0;

    // Any thread.
    [[nodiscard]] virtual platform::Status emit(std::string_view event, std::string payload_json) = 0;
    virtual void exit(int status) = 0;

    virtual bool has_window(std::string_view label) const = 0;
    [[nodiscard]] virtual platform::Status operate(std::string_view label, WindowOperation operation) = 0;
};

struct AppCore : std::enable_shared_from_this<AppCore> {
    std::unordered_map<std::type_index, std::shared_ptr<void>> states;
    CommandHandler handler;
    AppConfig config;
    ThreadPool pool;
    std::unique_ptr<Backend> backend;
};

// The backend of the toolkit this program is built for (backend.cpp).
std::unique_ptr<Backend> make_backend(AppCore& core);

}  // namespace shell
