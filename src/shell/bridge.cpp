/*
 * Holds the page-side script that defines window.__shell, and turns the page's posted messages
 * into replies. A call from the page is posted as text to the command or window channel.
 * answer_command or answer_window_operation then runs the application's handler or a granted
 * window operation and returns the envelope that the script's settle parses: ok true resolves the
 * page's promise with value, and ok false rejects it with the error text. Events go the other way:
 * event_dispatch_script calls the dispatcher that the script installed.
 */
#include "shell/bridge.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <exception>

namespace shell {
namespace {

// NOTE: page scripts run after this one and may replace any global or any
// built-in prototype method (JSON.stringify, String, Promise.prototype.then,
// Object.prototype.toJSON, …). Everything the bridge relies on is captured
// up front and called through Reflect.apply, so a page script can neither
// change what a call sends nor see or alter the answer of another call.
constexpr std::string_view BRIDGE_SCRIPT = R"JS((() => {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__shell')) return;
  const apply = Reflect.apply;
  const defineProperty = Object.defineProperty;
  const freeze = Object.freeze;
  const toText = String;
  const NativePromise = Promise;
  const promiseThen = Promise.prototype.then;
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const MapOf = Map;
  const mapGet = Map.prototype.get;
  const mapSet = Map.prototype.set;
  const mapDelete = Map.prototype.delete;
  const arrayPush = Array.prototype.push;
  const arraySlice = Array.prototype.slice;
  const arrayIndexOf = Array.prototype.indexOf;
  const arraySplice = Array.prototype.splice;
  const logError = console.error;
  const handlers = window.webkit.messageHandlers;
  const commandChannel = handlers.shell;
  const windowChannel = handlers.shellWindow;
  const postCommand = commandChannel.postMessage;
  const postWindow = windowChannel.postMessage;

  const reason = (error) => toText(error && error.message ? error.message : error);
  const settle = (reply) => {
    const answer = parse(reply);
    if (answer.ok) return answer.value;
    throw answer.error;
  };
  const lost = (error) => { throw reason(error); };
  // NOTE: `then` looks up the promise's `constructor` to build its result;
  // an own `constructor` of undefined makes it use the built-in Promise
  // whatever the page did to Promise.prototype.
  const post = (channel, send, text) => {
    try {
      const posted = apply(send, channel, [text]);
      defineProperty(posted, 'constructor', { value: undefined });
      return apply(promiseThen, posted, [settle, lost]);
    } catch (error) {
      return new NativePromise((resolve, reject) => reject(reason(error)));
    }
  };
  const rejected = (text) => new NativePromise((resolve, reject) => reject(text));

  // The envelope is written here, not by stringify, so no toJSON of the
  // page's can replace the command name.
  const invoke = (command, args = {}) => {
    let name;
    let argsText;
    try {
      name = stringify(toText(command));
      argsText = stringify(args);
    } catch (error) {
      return rejected(reason(error));
    }
    if (typeof argsText !== 'string') argsText = 'null';
    return post(commandChannel, postCommand, '{"cmd":' + name + ',"args":' + argsText + '}');
  };

  const listeners = new MapOf();
  const listen = (event, handler) => {
    const name = toText(event);
    const entry = { handler };
    let list = apply(mapGet, listeners, [name]);
    if (!list) {
      list = [];
      apply(mapSet, listeners, [name, list]);
    }
    apply(arrayPush, list, [entry]);
    const release = () => {
      const current = apply(mapGet, listeners, [name]);
      if (!current) return;
      const index = apply(arrayIndexOf, current, [entry]);
      if (index >= 0) apply(arraySplice, current, [index, 1]);
      if (current.length === 0) apply(mapDelete, listeners, [name]);
    };
    return new NativePromise((resolve) => resolve(release));
  };

  const operate = (operation) => {
    let name;
    try {
      name = toText(operation);
    } catch (error) {
      return rejected(reason(error));
    }
    return post(windowChannel, postWindow, name);
  };

  const dispatch = (event, payloadText) => {
    const list = apply(mapGet, listeners, [event]);
    if (!list) return;
    const payload = parse(payloadText);
    const snapshot = apply(arraySlice, list, []);
    for (let index = 0; index < snapshot.length; index += 1) {
      try {
        snapshot[index].handler(payload);
      } catch (error) {
        apply(logError, console, [error]);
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

  defineProperty(window, '__shellDispatch__', { value: dispatch });
  defineProperty(window, '__shell', {
    value: freeze({ invoke, listen, window: operate }),
    enumerable: true,
  });
})();
)JS";

// dump with indent -1 prints on one line, and error_handler_t::replace writes invalid UTF-8 inside
// strings as the replacement character instead of throwing, so building a reply does not fail on
// the value's text.
std::string ok(Json value) {
    Json reply{{"ok", true}, {"value", std::move(value)}};
    return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The error text becomes an escaped JSON string, so quotes or newlines in a message cannot break
// the reply that the script parses.
std::string error(std::string_view text) {
    Json reply{{"ok", false}, {"error", std::string(text)}};
    return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Produces a quoted, escaped JSON string literal that the dispatch script embeds as text.
std::string json_string(std::string_view text) {
    return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

// A single pass with no parsing. A quote toggles string mode, and inside a string a backslash
// makes the next character inert, so an escaped quote does not end the string. Closers only lower
// a positive depth, so stray closers cannot drive the count below zero and mask later openers.
// Example with limit 2: "[[[" returns true at the third bracket, while ["[[["] stays at depth 1.
bool exceeds_nesting(std::string_view json_text, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (char c : json_text) {
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            // Stops at the first bracket past the limit, so a huge message is not scanned to its
            // end.
            if (++depth > limit) return true;
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        }
    }
    return false;
}

// The view refers to the constant script text, so it stays valid for the whole run.
std::string_view bridge_script() { return BRIDGE_SCRIPT; }

// The payload is sent as a string, not as raw JSON, so the dispatcher parses it itself with the
// JSON.parse it captured. An event name or payload that holds quotes or script text arrives only
// as data.
std::string event_dispatch_script(std::string_view event, std::string_view payload_json) {
    return fmt::format("window.__shellDispatch__({}, {});", json_string(event), json_string(payload_json));
}

// Always answers with a reply string and never throws. command is declared outside the try block
// so the last-resort error can still name the command once it has been read.
std::string answer_command(AppCore& core, std::string_view message) {
    std::string command;
    try {
        // NOTE: the JSON library copies and prints values recursively, so a
        // message nested a hundred thousand levels deep (half a megabyte of
        // brackets) would overflow the main thread's stack; it is refused
        // before it is parsed.
        if (exceeds_nesting(message, MAX_MESSAGE_NESTING)) {
            return error(fmt::format("malformed command message: nested deeper than {} levels", MAX_MESSAGE_NESTING));
        }
        // No callback and exceptions off: bad JSON yields a discarded value instead of throwing.
        Json call = Json::parse(message, nullptr, false);
        // Only an object whose cmd is a string counts as a command; {"cmd":5} or a bare array gets
        // the generic malformed-message error.
        if (call.is_discarded() || !call.is_object() || !call.contains("cmd") || !call["cmd"].is_string()) {
            return error("malformed command message");
        }
        command = call["cmd"].get<std::string>();
        // Missing args become an empty object, so a handler always receives an object; the value
        // is moved out because call is not used afterwards.
        Json args = call.contains("args") ? std::move(call["args"]) : Json::object();
        // args given as null, an array or a number is refused with the standard invalid-args error
        // naming the key args.
        if (!args.is_object()) return error(invalid_args_error(command, "args", "expected an object"));
        // Without a handler every command is unknown, the same answer a handler gives by returning
        // nothing.
        if (!core.handler) return error(unknown_command_error(command));
        // shared_from_this needs the core to be owned by a shared_ptr, as Builder::run makes it.
        // The AppHandle inside the invocation holds that pointer, so a handler can keep using the
        // application after this call returns, for example from pool work.
        auto answer = core.handler(Invocation{command, std::move(args), AppHandle(core.shared_from_this())});
        // An empty optional means the handler does not know the command; a held failure is passed
        // on as its message text.
        if (!answer) return error(unknown_command_error(command));
        if (!*answer) return error(answer->error().message());
        // The first dereference opens the optional and the second the Result, whose value is moved
        // into the reply.
        return ok(std::move(**answer));
    } catch (const std::exception& failure) {
        // Exceptions from the parser, the handler or the reply's dump become an ordinary error
        // reply carrying what().
        return error(failure.what());
    } catch (...) {
        // NOTE: nothing may escape into the toolkit's C callback.
        return error(fmt::format("command `{}` failed", command));
    }
}

std::string answer_window_operation(AppCore& core, std::string_view label, std::string_view operation) {
    const auto& granted = core.config.granted_window_operations;
    // The grant list from the configuration is checked before anything else, so an operation not
    // listed is refused without reaching the backend.
    if (std::ranges::find(granted, operation) == granted.end()) return error(operation_not_allowed_error(operation));
    Window window(core.shared_from_this(), std::string(label));
    // Only "minimize" and "startDragging" map to window calls. A granted name with no mapping, for
    // example "show" listed in the configuration, falls through to the same not-allowed error.
    platform::Status done = operation == "minimize"        ? window.minimize()
                  : operation == "startDragging" ? window.start_dragging()
                                                 : platform::Status(platform::failure(operation_not_allowed_error(operation)));
    // A backend failure reaches the page as its message text; success answers with value null.
    if (!done) return error(done.error().message());
    return ok(nullptr);
}

}  // namespace shell
