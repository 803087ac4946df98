#pragma once

// The page side of the shell and the messages that cross between the two.
// Shared by every backend whose web view offers script-message handlers
// that reply (WebKitGTK 2.40 and later, WKWebView).

#include <cstddef>
#include <string>
#include <string_view>

#include "shell/core.hpp"

namespace shell {

// Message handler names the bridge script posts to.
inline constexpr const char* COMMAND_CHANNEL = "shell";
inline constexpr const char* WINDOW_CHANNEL = "shellWindow";

// Injected before any page script: defines the frozen `window.__shell`
// ({invoke, listen, window}), the event dispatcher and the drag regions.
std::string_view bridge_script();

// Script that hands one event to the page's listeners. Both texts travel as
// JSON string literals, so nothing is pasted into the script unescaped.
std::string event_dispatch_script(std::string_view event, std::string_view payload_json);

// Deepest nesting of objects and arrays a command message may carry; the
// page's commands take flat arguments.
inline constexpr std::size_t MAX_MESSAGE_NESTING = 512;

// Whether objects and arrays in `json_text` nest deeper than `limit`
// (brackets inside strings do not count). Any text is scanned; whether it is
// valid JSON is the parser's business.
bool exceeds_nesting(std::string_view json_text, std::size_t limit);

// Runs the command in `message` ({"cmd": NAME, "args": {…}}) and answers with
// the reply the bridge script expects: {"ok":true,"value":…} or
// {"ok":false,"error":"…"}.
std::string answer_command(AppCore& core, std::string_view message);

// Carries out a window operation the page asked for, when it is granted;
// answers like `answer_command`.
std::string answer_window_operation(AppCore& core, std::string_view label, std::string_view operation);

}  // namespace shell
