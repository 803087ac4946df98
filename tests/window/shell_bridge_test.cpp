// The toolkit-neutral half of the shell: which embedded file answers a
// request, and how page calls are answered.

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "shell/bridge.hpp"
#include "shell/core.hpp"
#include "shell/page_files.hpp"

namespace shell {
namespace {

// Compresses text the same way the embedded files are stored, so decompress is tested on real
// Brotli data. The buffer holds Brotli's worst-case bound plus slack; `length` goes in as that
// capacity and comes back as the bytes written, and the resize trims to it.
std::vector<unsigned char> packed(const std::string& text) {
    std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    std::size_t length = out.size();
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                          reinterpret_cast<const std::uint8_t*>(text.data()), &length, out.data());
    out.resize(length);
    return out;
}

// The table pins the order of fallbacks. An exact path wins, even "/guide.txt". Then the path plus
// ".html" ("/about" gives "/about.html"). Then the path plus "/index.html" ("/guide" and
// "/guide/"). Anything else, including a miss or a wrong case such as "/ABOUT", gets
// "/index.html". A missing leading slash is tolerated, and "" is the root.
TEST(PageFiles, LookupTriesThePathThenHtmlThenIndexThenTheRoot) {
    const EmbeddedFile files[] = {
        {"/index.html", {}, 0},
        {"/assets/index-B4gpAxQZ.js", {}, 0},
        {"/about.html", {}, 0},
        {"/guide/index.html", {}, 0},
        {"/guide.txt", {}, 0},
    };
    struct Case {
        const char* requested;
        const char* served;
    };
    const Case cases[] = {
        {"/assets/index-B4gpAxQZ.js", "/assets/index-B4gpAxQZ.js"},
        {"/", "/index.html"},
        {"", "/index.html"},
        {"/index.html", "/index.html"},
        {"/about", "/about.html"},
        {"/guide", "/guide/index.html"},
        {"/guide/", "/guide/index.html"},
        {"/guide.txt", "/guide.txt"},
        {"/assets/missing.js", "/index.html"},
        {"/ABOUT", "/index.html"},
        {"assets/index-B4gpAxQZ.js", "/assets/index-B4gpAxQZ.js"},
    };
    for (const auto& c : cases) {
        const auto* file = find_page_file(files, c.requested);
        ASSERT_NE(file, nullptr) << c.requested;
        EXPECT_EQ(file->path, c.served) << c.requested;
    }
    // With no "/index.html" among the files there is no root to fall back on, so a miss yields
    // nullptr instead of some other file.
    const EmbeddedFile no_index[] = {{"/assets/a.js", {}, 0}};
    EXPECT_EQ(find_page_file(no_index, "/other"), nullptr);
}

// Only the last extension of the file name counts: in "/folder.v2/file" the dot belongs to a
// folder, so the type is octet-stream, as for a name with no extension.
TEST(PageFiles, MediaTypeComesFromTheExtension) {
    struct Case {
        const char* path;
        const char* type;
    };
    const Case cases[] = {
        {"/index.html", "text/html"},
        {"/assets/index-B4gpAxQZ.js", "text/javascript"},
        {"/assets/style-D_Vbqxly.css", "text/css"},
        {"/brand.svg", "image/svg+xml"},
        {"/photo.png", "image/png"},
        {"/data.json", "application/json"},
        {"/no-extension", "application/octet-stream"},
        {"/folder.v2/file", "application/octet-stream"},
    };
    for (const auto& c : cases) EXPECT_EQ(media_type_for(c.path), c.type) << c.path;
}

TEST(PageFiles, DecompressesAndRefusesDamagedData) {
    // The text has multi-byte UTF-8 characters, so the round trip checks bytes; the length stored
    // with the file is text.size() in bytes.
    std::string text = "<!doctype html><p>Mac · Intel — ✓</p>";
    auto bytes = packed(text);
    auto decoded = decompress(EmbeddedFile{"/index.html", bytes, text.size()});
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(*decoded, text);

    // The third field is the decoded size the file must have. One byte more makes intact
    // compressed data count as damaged, so the length is checked as well as the stream.
    auto wrong_length = decompress(EmbeddedFile{"/index.html", bytes, text.size() + 1});
    ASSERT_FALSE(wrong_length);
    EXPECT_EQ(wrong_length.error(), "the embedded file /index.html is damaged");
    // The same number of 0xFF bytes is not a valid stream, so decoding refuses it.
    std::vector<unsigned char> garbage(bytes.size(), 0xFF);
    EXPECT_FALSE(decompress(EmbeddedFile{"/index.html", garbage, text.size()}));
}

// A core whose granted window operations are exactly "minimize" and "startDragging", the list the
// window-operation test checks names against.
std::shared_ptr<AppCore> core_answering(CommandHandler handler) {
    auto core = std::make_shared<AppCore>();
    core->handler = std::move(handler);
    core->config.granted_window_operations = {"minimize", "startDragging"};
    return core;
}

TEST(Bridge, CommandAnswersCarryTheResultOrTheErrorText) {
    auto core = core_answering([](const Invocation& call) -> std::optional<CommandResult> {
        if (call.command == "echo") return Json{{"got", call.args}};
        if (call.command == "fails") return CommandResult(platform::failure("Tessarine Studio is not installed on this computer."));
        if (call.command == "throws") throw std::runtime_error("broke");
        return std::nullopt;
    });
    struct Case {
        const char* message;
        const char* reply;
    };
    // A handler value becomes {"ok":true,"value":...}. A failure or a thrown std::exception
    // becomes {"ok":false,"error":...} carrying its text. nullopt means the command is unknown.
    // Missing "args" reach the handler as an empty object. Args that are not an object are refused
    // with the command named. A message without "cmd", or that is not JSON, is malformed.
    const Case cases[] = {
        {R"({"cmd":"echo","args":{"a":[1,"·"]}})", R"({"ok":true,"value":{"got":{"a":[1,"·"]}}})"},
        {R"({"cmd":"echo"})", R"({"ok":true,"value":{"got":{}}})"},
        {R"({"cmd":"fails","args":{}})",
         R"({"ok":false,"error":"Tessarine Studio is not installed on this computer."})"},
        {R"({"cmd":"throws","args":{}})", R"({"ok":false,"error":"broke"})"},
        {R"({"cmd":"nope","args":{}})", R"({"ok":false,"error":"unknown command `nope`"})"},
        {R"({"cmd":"echo","args":[1]})",
         R"({"ok":false,"error":"invalid args `args` for command `echo`: expected an object"})"},
        {R"({"args":{}})", R"({"ok":false,"error":"malformed command message"})"},
        {"not json", R"({"ok":false,"error":"malformed command message"})"},
    };
    for (const auto& c : cases) EXPECT_EQ(answer_command(*core, c.message), c.reply) << c.message;
}

// Whatever a page script posts is answered with a reply the bridge can parse.
TEST(Bridge, MalformedMessagesAreRefusedWithoutReachingACommand) {
    // Counts every handler call; the refused table must leave it at 0, so these messages never get
    // past parsing.
    int calls = 0;
    auto core = core_answering([&calls](const Invocation& call) -> std::optional<CommandResult> {
        ++calls;
        if (call.command == "echo") return Json{{"got", call.args}};
        if (call.command == "throws int") throw 7;
        return std::nullopt;
    });
    const std::string malformed = R"({"ok":false,"error":"malformed command message"})";
    auto not_object = [](const char* command) {
        return fmt::format(R"({{"ok":false,"error":"invalid args `args` for command `{}`: expected an object"}})",
                           command);
    };
    struct Case {
        std::string message;
        std::string reply;
    };
    // Anything but one JSON object with a string "cmd" is malformed, even with text after the
    // object. Non-object args get the separate error. The last entry is built with an explicit
    // length of 25 so its embedded NUL survives into the message.
    const Case refused[] = {
        {"", malformed},
        {"[1,2]", malformed},
        {R"("echo")", malformed},
        {"42", malformed},
        {"null", malformed},
        {"{}", malformed},
        {R"({"cmd":"echo","args":{}} trailing)", malformed},
        {R"({"cmd":42})", malformed},
        {R"({"cmd":null})", malformed},
        {R"({"cmd":{"name":"echo"}})", malformed},
        {R"({"cmd":["echo"]})", malformed},
        {R"({"cmd":"echo","args":"a"})", not_object("echo")},
        {R"({"cmd":"echo","args":null})", not_object("echo")},
        {R"({"cmd":"echo","args":true})", not_object("echo")},
        // Ill-formed text inside strings: a lone surrogate escape, raw bytes
        // that are not UTF-8, a raw control character.
        {R"({"cmd":"echo","args":{"s":"\ud800"}})", malformed},
        {"{\"cmd\":\"ec\xff\",\"args\":{}}", malformed},
        {"{\"cmd\":\"ec\xed\xa0\x80\",\"args\":{}}", malformed},
        {std::string("{\"cmd\":\"echo\0\",\"args\":{}}", 25), malformed},
    };
    for (const auto& c : refused) EXPECT_EQ(answer_command(*core, c.message), c.reply) << c.message;
    EXPECT_EQ(calls, 0);

    // Names the handler does not know, however they look, get the standard error.
    for (std::string command : {"__proto__", "constructor", "toString", "ECHO", "echo ", "__shellDispatch__"}) {
        // Building the call with Json escapes each name. Each expected error repeats the name
        // unchanged, so names that look like object or dispatch internals get no special handling.
        Json call{{"cmd", command}, {"args", Json::object()}};
        Json reply{{"ok", false}, {"error", fmt::format("unknown command `{}`", command)}};
        EXPECT_EQ(answer_command(*core, call.dump()), reply.dump());
    }
    EXPECT_EQ(answer_command(*core, R"({"cmd":"echo\u0000x"})"), R"({"ok":false,"error":"unknown command `echo\u0000x`"})");
    // A thrown value that is not a std::exception carries no text, so the reply names only the
    // command.
    EXPECT_EQ(answer_command(*core, R"({"cmd":"throws int"})"), R"({"ok":false,"error":"command `throws int` failed"})");
}

// Wraps "1" in `depth` objects of the form {"a":...} inside an echo call's args. With depth 2 this
// gives {"cmd":"echo","args":{"a":{"a":1}}}. The outer call object adds one level, so the whole
// message nests depth + 1 deep.
std::string nested_call(std::size_t depth) {
    std::string message = R"({"cmd":"echo","args":)";
    for (std::size_t level = 0; level < depth; ++level) message += R"({"a":)";
    message += "1";
    message.append(depth, '}');
    return message + "}";
}

// NOTE: without the depth limit the deep case overflows the stack and the
// test process dies.
TEST(Bridge, DeeplyNestedAndHugeMessagesAreAnsweredWithoutCrashing) {
    auto core = core_answering([](const Invocation& call) -> std::optional<CommandResult> {
        if (call.command == "echo") return Json{{"got", call.args}};
        if (call.command == "size") return Json(call.args.at("text").get_ref<const std::string&>().size());
        return std::nullopt;
    });
    const auto too_deep =
        fmt::format(R"({{"ok":false,"error":"malformed command message: nested deeper than {} levels"}})",
                    MAX_MESSAGE_NESTING);
    // The call object itself is one level, so its arguments may nest one less.
    EXPECT_TRUE(answer_command(*core, nested_call(MAX_MESSAGE_NESTING - 1)).starts_with(R"({"ok":true,)"));
    // One level over the limit is refused, and the error names the limit.
    EXPECT_EQ(answer_command(*core, nested_call(MAX_MESSAGE_NESTING)), too_deep);
    // A million levels, or a million unmatched '[', get the same refusal: the depth check does not
    // need the brackets to close.
    EXPECT_EQ(answer_command(*core, nested_call(1'000'000)), too_deep);
    EXPECT_EQ(answer_command(*core, std::string(1'000'000, '[')), too_deep);

    // The same million brackets inside a string are not nesting, so they echo back unchanged.
    std::string brackets_as_text(1'000'000, '[');
    auto answer = answer_command(*core, Json{{"cmd", "echo"}, {"args", {{"s", brackets_as_text}}}}.dump());
    Json echoed{{"ok", true}, {"value", {{"got", {{"s", brackets_as_text}}}}}};
    EXPECT_EQ(answer, echoed.dump());

    // A 16 MiB string argument is accepted; the handler answers with its length, 16777216.
    std::string huge(16 * 1024 * 1024, 'x');
    EXPECT_EQ(answer_command(*core, Json{{"cmd", "size"}, {"args", {{"text", huge}}}}.dump()),
              fmt::format(R"({{"ok":true,"value":{}}})", huge.size()));
}

// Only brackets outside string literals count, and an escaped quote does not end a string.
// `["\\",[[]]]` reaches depth 3 because the escaped backslash lets the next quote close the
// string. Leading closers never take the depth below zero: "]]]][[[" still reaches 3 and exceeds
// 2.
TEST(Bridge, NestingCountsBracketsOutsideStringsOnly) {
    struct Case {
        const char* text;
        std::size_t limit;
        bool exceeds;
    };
    const Case cases[] = {
        {"", 0, false},
        {"{}", 0, true},
        {"{}", 1, false},
        {"[[]]", 1, true},
        {"[[]]", 2, false},
        {"[][][]", 1, false},
        {R"(["[[[["])", 1, false},
        {R"(["\"[[[["])", 1, false},
        {R"(["\\",[[]]])", 2, true},
        {"]]]][[", 2, false},
        {"]]]][[[", 2, true},
    };
    for (const auto& c : cases) EXPECT_EQ(exceeds_nesting(c.text, c.limit), c.exceeds) << c.text << " " << c.limit;
}

// Only the exact names "minimize" and "startDragging" are granted. Case variants, padding, other
// operations and the empty name are refused, and each is repeated in the error.
TEST(Bridge, WindowOperationsOutsideTheGrantedListAreRefused) {
    auto core = core_answering(nullptr);
    for (auto operation : {"close", "hide", "show", "setSize", "maximize", "setTitle", "Minimize", "MINIMIZE",
                           " minimize", "minimize ", "startdragging", "start_dragging", "__proto__", "constructor",
                           "toString", "__shellDispatch__", ""}) {
        EXPECT_EQ(answer_window_operation(*core, "main", operation),
                  fmt::format(R"({{"ok":false,"error":"operation `{}` is not allowed"}})", operation));
    }
    // The length of 14 keeps the NUL, so "minimize\0close" is refused as one name and shown
    // escaped, not cut at "minimize".
    EXPECT_EQ(answer_window_operation(*core, "main", std::string("minimize\0close", 14)),
              R"({"ok":false,"error":"operation `minimize\u0000close` is not allowed"})");
}

// The payload is wrapped as a JSON string literal, so its quotes and backslashes are escaped a
// second time; the event name is quoted the same way.
TEST(Bridge, EventsTravelAsJsonStringLiterals) {
    EXPECT_EQ(event_dispatch_script("setup://progress", R"({"title":"a\"b</script>"})"),
              R"(window.__shellDispatch__("setup://progress", "{\"title\":\"a\\\"b</script>\"}");)");
}

}  // namespace
}  // namespace shell
