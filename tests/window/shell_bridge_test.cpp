// The toolkit-neutral half of the shell: which embedded file answers a
// request, and how page calls are answered.

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/shell/bridge.hpp"
#include "platform/shell/core.hpp"
#include "platform/shell/page_files.hpp"

namespace platform::shell {
namespace {

std::vector<unsigned char> packed(const std::string& text) {
    std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    std::size_t length = out.size();
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                          reinterpret_cast<const std::uint8_t*>(text.data()), &length, out.data());
    out.resize(length);
    return out;
}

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
    const EmbeddedFile no_index[] = {{"/assets/a.js", {}, 0}};
    EXPECT_EQ(find_page_file(no_index, "/other"), nullptr);
}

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
    std::string text = "<!doctype html><p>Mac · Intel — ✓</p>";
    auto bytes = packed(text);
    auto decoded = decompress(EmbeddedFile{"/index.html", bytes, text.size()});
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(*decoded, text);

    auto wrong_length = decompress(EmbeddedFile{"/index.html", bytes, text.size() + 1});
    ASSERT_FALSE(wrong_length);
    EXPECT_EQ(wrong_length.error(), "the embedded file /index.html is damaged");
    std::vector<unsigned char> garbage(bytes.size(), 0xFF);
    EXPECT_FALSE(decompress(EmbeddedFile{"/index.html", garbage, text.size()}));
}

std::shared_ptr<AppCore> core_answering(CommandHandler handler) {
    auto core = std::make_shared<AppCore>();
    core->handler = std::move(handler);
    core->config.granted_window_operations = {"minimize", "startDragging"};
    return core;
}

TEST(Bridge, CommandAnswersCarryTheResultOrTheErrorText) {
    auto core = core_answering([](const Invocation& call) -> std::optional<CommandResult> {
        if (call.command == "echo") return Json{{"got", call.args}};
        if (call.command == "fails") return CommandResult(failure("Tessarine Studio is not installed on this computer."));
        if (call.command == "throws") throw std::runtime_error("broke");
        return std::nullopt;
    });
    struct Case {
        const char* message;
        const char* reply;
    };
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

TEST(Bridge, WindowOperationsOutsideTheGrantedListAreRefused) {
    auto core = core_answering(nullptr);
    for (auto operation : {"close", "hide", "show", "setSize", "maximize", "setTitle", "Minimize", ""}) {
        EXPECT_EQ(answer_window_operation(*core, "main", operation),
                  fmt::format(R"({{"ok":false,"error":"operation `{}` is not allowed"}})", operation));
    }
}

TEST(Bridge, EventsTravelAsJsonStringLiterals) {
    EXPECT_EQ(event_dispatch_script("setup://progress", R"({"title":"a\"b</script>"})"),
              R"(window.__shellDispatch__("setup://progress", "{\"title\":\"a\\\"b</script>\"}");)");
}

}  // namespace
}  // namespace platform::shell
