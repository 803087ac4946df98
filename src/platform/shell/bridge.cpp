/*
 * Connects the web page to the native side. The injected script exposes invoke, listen and window
 * on window.__shell, posting JSON command messages and window operation names to two message
 * handlers. answer_command and answer_window_operation turn those messages into JSON replies,
 * either ok with a value or not ok with an error text, which the script's settle resolves or
 * throws. event_dispatch_script builds the call that hands an event's payload to the page's
 * registered listeners.
 */
#include "platform/shell/bridge.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <exception>

namespace platform::shell {
namespace {

// NOTE: the page may replace globals after this script ran, so everything the
// bridge relies on is captured up front.
constexpr std::string_view BRIDGE_SCRIPT = R"JS((() => {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__shell')) return;
  const handlers = window.webkit.messageHandlers;
  const commandChannel = handlers.shell;
  const windowChannel = handlers.shellWindow;
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const settle = (reply) => {
    const answer = parse(reply);
    if (answer.ok) return answer.value;
    throw answer.error;
  };
  const lost = (error) => { throw String(error && error.message ? error.message : error); };

  const invoke = (command, args = {}) => {
    let message;
    try {
      message = stringify({ cmd: String(command), args });
    } catch (error) {
      return Promise.reject(String(error && error.message ? error.message : error));
    }
    return commandChannel.postMessage(message).then(settle, lost);
  };

  const listeners = new Map();
  const listen = (event, handler) => {
    const name = String(event);
    const entry = { handler };
    if (!listeners.has(name)) listeners.set(name, []);
    listeners.get(name).push(entry);
    const release = () => {
      const list = listeners.get(name);
      if (!list) return;
      const index = list.indexOf(entry);
      if (index >= 0) list.splice(index, 1);
      if (list.length === 0) listeners.delete(name);
    };
    return Promise.resolve(release);
  };

  const operate = (operation) => windowChannel.postMessage(String(operation)).then(settle, lost);

  const dispatch = (event, payloadText) => {
    const list = listeners.get(event);
    if (!list) return;
    const payload = parse(payloadText);
    for (const { handler } of list.slice()) {
      try {
        handler(payload);
      } catch (error) {
        console.error(error);
      }
    }
  };

  const NOT_DRAGGABLE = 'a, area, button, input, select, textarea, option';
  window.addEventListener('mousedown', (event) => {
    const target = event.target;
    if (event.button !== 0 || !(target instanceof Element)) return;
    if (!target.hasAttribute('data-shell-drag-region') || target.closest(NOT_DRAGGABLE)) return;
    operate('startDragging').catch(() => {});
  }, true);

  Object.defineProperty(window, '__shellDispatch__', { value: dispatch });
  Object.defineProperty(window, '__shell', {
    value: Object.freeze({ invoke, listen, window: operate }),
    enumerable: true,
  });
})();
)JS";

// This is the reply shape the script's settle reads. The dump replaces invalid UTF-8 instead of
// throwing, so a reply always serializes.
std::string ok(Json value) {
    Json reply{{"ok", true}, {"value", std::move(value)}};
    return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string error(std::string_view text) {
    Json reply{{"ok", false}, {"error", std::string(text)}};
    return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The event name and the payload text are both embedded as JSON string literals, so the page
// receives the payload as a string that dispatch parses itself.
std::string json_string(std::string_view text) {
    return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

// The returned view points into the static string and stays valid for the program's life.
std::string_view bridge_script() { return BRIDGE_SCRIPT; }

std::string event_dispatch_script(std::string_view event, std::string_view payload_json) {
    return fmt::format("window.__shellDispatch__({}, {});", json_string(event), json_string(payload_json));
}

std::string answer_command(AppCore& core, std::string_view message) {
    // Parses without exceptions; a bad message becomes a discarded value, which is checked next.
    Json call = Json::parse(message, nullptr, false);
    if (call.is_discarded() || !call.is_object() || !call.contains("cmd") || !call["cmd"].is_string()) {
        return error("malformed command message");
    }
    auto command = call["cmd"].get<std::string>();
    // Missing args default to an empty object, so {"cmd":"x"} runs x with {}; any args that is not
    // an object is refused.
    Json args = call.contains("args") ? call["args"] : Json::object();
    if (!args.is_object()) return error(invalid_args_error(command, "args", "expected an object"));
    if (!core.handler) return error(unknown_command_error(command));
    try {
        // The handler's answer has two layers: an empty outer one means the command is unknown,
        // and an inner failure is the command's own error.
        auto answer = core.handler(Invocation{command, std::move(args), AppHandle(core.shared_from_this())});
        if (!answer) return error(unknown_command_error(command));
        if (!*answer) return error(answer->error());
        return ok(std::move(**answer));
    } catch (const std::exception& failure) {
        return error(failure.what());
    } catch (...) {
        // NOTE: nothing may escape into the toolkit's C callback.
        return error(fmt::format("command `{}` failed", command));
    }
}

std::string answer_window_operation(AppCore& core, std::string_view label, std::string_view operation) {
    // Only operations in the configuration's granted list are run, and of those only minimize and
    // startDragging are known; anything else answers not allowed.
    const auto& granted = core.config.granted_window_operations;
    if (std::ranges::find(granted, operation) == granted.end()) return error(operation_not_allowed_error(operation));
    Window window(core.shared_from_this(), std::string(label));
    Status done = operation == "minimize"        ? window.minimize()
                  : operation == "startDragging" ? window.start_dragging()
                                                 : Status(failure(operation_not_allowed_error(operation)));
    if (!done) return error(done.error());
    // Success carries a null value, which the page's promise resolves with.
    return ok(nullptr);
}

}  // namespace platform::shell
