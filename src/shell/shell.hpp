#pragma once

// A small web-view desktop shell: one application with managed state, one page
// command handler and a set-up hook; windows created from configuration that
// show a page compiled into the program; named events to the page; a pool of
// threads for blocking work. Nothing here names a toolkit: each toolkit is one
// backend file, chosen in backend.hpp.

#include <cstddef>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/result.hpp"
#include "shell/embedded_file.hpp"
#include "shell/errors.hpp"

namespace shell {

using Json = nlohmann::ordered_json;

enum class Theme { System, Light, Dark };

// How the page's drawing shares the processor with the program's own threads.
enum class PagePriority {
    Normal,
    // The process that runs and draws the page gets a lower scheduling
    // priority than the program, so that long work in the program (an
    // installation) wins whenever both want the processor; the page then
    // draws fewer frames.
    Low,
};

// One window. Sizes are logical points of the content area.
struct WindowConfig {
    std::string label;
    std::string title;
    int width = 800;
    int height = 600;
    bool centred = true;
    bool visible = true;   // false: created hidden, someone shows it later
    bool focus = true;     // takes the keyboard focus when it is shown
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool decorations = true;  // false: no system frame or title bar
    bool shadow = true;
    Theme theme = Theme::System;
    // false: a click on an inactive window only activates it and is not
    // passed on to the page.
    bool accept_first_mouse = false;
    // Path of the page inside the embedded files.
    std::string page = "index.html";
    // Colour ("#rrggbb") the window shows from the moment it is on screen
    // until the page has painted; empty: the toolkit's own window colour.
    std::string background;
};

struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowConfig> windows;
    // Non-empty: every window loads this address instead of the embedded files.
    std::string dev_url;
    // Sent with every HTML document served from the embedded files.
    std::string content_security_policy;
    // The window operations the page may ask for: "minimize", "startDragging".
    std::vector<std::string> granted_window_operations;
    // Writes the page's console messages to standard output (test builds).
    bool page_console_to_stdout = false;
    PagePriority page_priority = PagePriority::Normal;
};

// Everything the shell needs to start the application.
struct Context {
    AppConfig config;
    std::span<const EmbeddedFile> files;
};

struct AppCore;

// A window of the running application. Use it on the main thread only.
class Window {
public:
    Window(std::shared_ptr<AppCore> core, std::string label);

    const std::string& label() const { return label_; }
    [[nodiscard]] platform::Status show() const;
    [[nodiscard]] platform::Status focus() const;
    [[nodiscard]] platform::Status minimize() const;
    // Moves the window with the pointer from the latest button press on it.
    [[nodiscard]] platform::Status start_dragging() const;

private:
    std::shared_ptr<AppCore> core_;
    std::string label_;
};

// The running application. Cheap to copy; every clone refers to the same one.
class AppHandle {
public:
    explicit AppHandle(std::shared_ptr<AppCore> core);

    // Sends `payload_json` as the event `event` to every listener on every
    // window, from any thread. Delivery happens later on the main loop; an
    // event nobody listens to is dropped there.
    [[nodiscard]] platform::Status emit(std::string_view event, std::string payload_json) const;

    // Main thread only.
    std::optional<Window> window(std::string_view label) const;

    // Asks the event loop to end the application with `status`, from any
    // thread. The process ends with that status without waiting for work on
    // the pool.
    void exit(int status) const;

    // The managed value of type T, or nullptr when none was registered.
    template <class T>
    T* state() const {
        return static_cast<T*>(find_state(std::type_index(typeid(T))));
    }

    // Runs `work` on the pool of threads for blocking work; nothing waits for it.
    [[nodiscard]] platform::Status spawn_blocking(std::function<void()> work) const;

private:
    void* find_state(std::type_index type) const;
    std::shared_ptr<AppCore> core_;
};

// One page call: the command's name, its argument object and the application.
struct Invocation {
    std::string command;
    Json args;
    AppHandle app;
};

// A command's JSON result or its error text.
using CommandResult = platform::Result<Json>;
// Nothing: the handler does not know the command; the shell answers with its
// standard unknown-command error.
using CommandHandler = std::function<std::optional<CommandResult>(const Invocation&)>;
using SetupHook = std::function<platform::Status(const AppHandle&)>;

class Builder {
public:
    Builder();

    template <class T>
    Builder& manage(T value) {
        states_[std::type_index(typeid(T))] = std::make_shared<T>(std::move(value));
        return *this;
    }
    Builder& invoke_handler(CommandHandler handler);
    Builder& setup(SetupHook hook);

    // Creates the configured windows, runs the set-up hook once and then the
    // event loop, on the calling thread (the main thread). When the loop ends
    // the process ends with the status asked for through `AppHandle::exit`
    // (0 when the last window was closed) and this never returns. It returns
    // only when the application could not be built or started, with the
    // reason.
    [[nodiscard]] std::string run(Context context) &&;

private:
    std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
    CommandHandler handler_;
    SetupHook hook_;
};

}  // namespace shell
