#include "shell/webkitgtk_backend.hpp"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>

#include "shell/bridge.hpp"
#include "shell/child_priority.hpp"
#include "shell/gpu.hpp"
#include "shell/page_files.hpp"

// NOTE: page calls are answered through script-message handlers that reply,
// which WebKitGTK has only since 2.40.
#if !WEBKIT_CHECK_VERSION(2, 40, 0)
#error "the shell needs WebKitGTK 2.40 or later (script-message handlers with reply)"
#endif

namespace shell {

constexpr const char* PAGE_SCHEME = "app";
constexpr const char* PAGE_ORIGIN = "app://localhost/";
constexpr const char* WEB_PROCESS = "WebKitWebProcess";
// The nice value of the web process under PagePriority::Low: the lowest, so
// the page draws with what the program leaves of the processor. Against 10,
// measured while installing, the page took less of the processor and the
// installation was no slower.
constexpr int LOW_PAGE_NICE = 19;

struct GtkWindowParts {
    WebKitGtkBackend* backend = nullptr;
    WindowConfig config;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    bool destroyed = false;
    // The latest primary-button press, which a drag the page asks for starts from.
    bool pressed = false;
    guint button = 0;
    double x_root = 0;
    double y_root = 0;
    guint32 time = 0;
    bool swallow_release = false;
};

namespace {

template <class Callback>
GCallback callback(Callback function) {
    return reinterpret_cast<GCallback>(function);
}

void finish_with_error(WebKitURISchemeRequest* request, const std::string& message) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, message.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void serve_page_file(WebKitURISchemeRequest* request, gpointer data) {
    auto* backend = static_cast<WebKitGtkBackend*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    const auto* file = find_page_file(backend->context().files, path ? path : "/");
    if (!file) return finish_with_error(request, "this program holds no page");
    auto text = decompress(*file);
    if (!text) return finish_with_error(request, text.error().message());

    std::string media_type(media_type_for(file->path));
    GBytes* bytes = g_bytes_new(text->data(), text->size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(text->size()));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, media_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", fmt::format("{}; charset=utf-8", media_type).c_str());
    if (is_html(media_type)) {
        soup_message_headers_append(headers, "Content-Security-Policy",
                                    backend->core().config.content_security_policy.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// The reply travels as a JSON text that the bridge script parses.
void reply_with(JSCValue* message, WebKitScriptMessageReply* reply, const std::string& answer) {
    JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), answer.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
}

// NOTE: the bridge posts only strings. Anything else comes from a page script
// posting to the handler itself, and converting it would run its toString
// (["minimize"] would read as "minimize"); it counts as an empty message.
std::string text_of(JSCValue* value) {
    if (!jsc_value_is_string(value)) return "";
    // NOTE: as bytes, so a NUL inside the text does not cut it short
    // ("minimize\0x" must not read as "minimize").
    GBytes* bytes = jsc_value_to_string_as_bytes(value);
    if (!bytes) return "";
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string text(data ? data : "", data ? size : 0);
    g_bytes_unref(bytes);
    return text;
}

gboolean on_command(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
    auto* parts = static_cast<GtkWindowParts*>(data);
    reply_with(message, reply, answer_command(parts->backend->core(), text_of(message)));
    return TRUE;
}

gboolean on_window_operation(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer data) {
    auto* parts = static_cast<GtkWindowParts*>(data);
    reply_with(message, reply, answer_window_operation(parts->backend->core(), parts->config.label, text_of(message)));
    return TRUE;
}

// NOTE: GTK has no "first click only activates" setting; the press that
// arrives while the window is inactive is taken here, before WebKit sees it.
gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* parts = static_cast<GtkWindowParts*>(data);
    if (!parts->config.accept_first_mouse && !gtk_window_is_active(parts->window)) {
        gtk_window_present_with_time(parts->window, event->time);
        parts->swallow_release = true;
        return TRUE;
    }
    if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY) {
        parts->pressed = true;
        parts->button = event->button;
        parts->x_root = event->x_root;
        parts->y_root = event->y_root;
        parts->time = event->time;
    }
    return FALSE;
}

gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* parts = static_cast<GtkWindowParts*>(data);
    if (event->button == parts->button) parts->pressed = false;
    if (parts->swallow_release) {
        parts->swallow_release = false;
        return TRUE;
    }
    return FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
    auto* parts = static_cast<GtkWindowParts*>(data);
    parts->destroyed = true;
    parts->backend->window_closed();
}

// NOTE: the first load runs at the normal priority, so that the page comes
// up at once; once it has finished, the web process runs below the program.
// A later load (a reload) finds it lowered already.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* parts = static_cast<GtkWindowParts*>(data);
    if (event != WEBKIT_LOAD_FINISHED || parts->backend->core().config.page_priority != PagePriority::Low) return;
    // A page left at the normal priority still works; it only competes with the program.
    (void)lower_children_priority(WEB_PROCESS, LOW_PAGE_NICE);
}

gboolean deliver_events(gpointer data) {
    static_cast<WebKitGtkBackend*>(data)->deliver_events();
    return G_SOURCE_REMOVE;
}

gboolean quit_loop(gpointer) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

WebKitUserContentManager* make_content_manager(GtkWindowParts* parts) {
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    std::string source(bridge_script());
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);

    webkit_user_content_manager_register_script_message_handler_with_reply(manager, COMMAND_CHANNEL, nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, WINDOW_CHANNEL, nullptr);
    g_signal_connect(manager, fmt::format("script-message-with-reply-received::{}", COMMAND_CHANNEL).c_str(),
                     callback(on_command), parts);
    g_signal_connect(manager, fmt::format("script-message-with-reply-received::{}", WINDOW_CHANNEL).c_str(),
                     callback(on_window_operation), parts);
    return manager;
}

WebKitSettings* make_settings(const AppConfig& config) {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, config.page_console_to_stdout);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    // NOTE: without a GPU, accelerated compositing runs on Mesa's software
    // rasteriser: a frame of the setup page then costs several times the
    // processor time of drawing it without compositing.
    if (!has_render_node()) {
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    return settings;
}

// Shows `colour` in the window from the moment it is mapped: as the X
// window's own background (filled by the display server before GTK draws),
// as GTK's window background and as the web view's until the page paints.
platform::Status paint_background(GtkWindow* window, WebKitWebView* view, const std::string& colour) {
    if (colour.empty()) return {};
    GdkRGBA rgba;
    if (!gdk_rgba_parse(&rgba, colour.c_str())) return platform::failure(fmt::format("invalid background colour {}", colour));
    GtkCssProvider* provider = gtk_css_provider_new();
    auto css = fmt::format("window {{ background-color: {}; }}", colour);
    gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
    webkit_web_view_set_background_color(view, &rgba);
    gtk_widget_realize(GTK_WIDGET(window));
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_window_set_background_rgba(gtk_widget_get_window(GTK_WIDGET(window)), &rgba);
    G_GNUC_END_IGNORE_DEPRECATIONS
    return {};
}

void shape_window(GtkWindow* window, const WindowConfig& config) {
    gtk_window_set_title(window, config.title.c_str());
    gtk_window_set_default_size(window, config.width, config.height);
    gtk_window_set_resizable(window, config.resizable);
    gtk_window_set_decorated(window, config.decorations);
    gtk_window_set_deletable(window, config.closable);
    gtk_window_set_focus_on_map(window, config.focus);
    if (config.centred) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    // NOTE: X11 window managers offer maximise only for windows whose size
    // may change; a fixed-size window already lacks it. A resizable window
    // that must not maximise has no GTK setting, so nothing more is done.
}

}  // namespace

WebKitGtkBackend::WebKitGtkBackend(AppCore& core) : core_(core) {}

WebKitGtkBackend::~WebKitGtkBackend() = default;

platform::Status WebKitGtkBackend::create_windows(const Context& context) {
    context_ = context;
    // The window manager knows the program by this (WM_CLASS).
    if (!context_.config.identifier.empty()) g_set_prgname(context_.config.identifier.c_str());
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = g_getenv("DISPLAY");
        return platform::failure(fmt::format("failed to initialise GTK: cannot open display: {}",
                                   display && *display ? display : "(DISPLAY is not set)"));
    }
    bool dark = std::ranges::any_of(context_.config.windows, [](const auto& w) { return w.theme == Theme::Dark; });
    if (dark) g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);

    WebKitWebContext* web_context = webkit_web_context_new();
    webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(web_context, PAGE_SCHEME, serve_page_file, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, PAGE_SCHEME);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, PAGE_SCHEME);
    WebKitSettings* settings = make_settings(context_.config);

    for (const auto& config : context_.config.windows) {
        auto parts = std::make_unique<GtkWindowParts>();
        parts->backend = this;
        parts->config = config;
        parts->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
        shape_window(parts->window, config);

        WebKitUserContentManager* manager = make_content_manager(parts.get());
        parts->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                                   "user-content-manager", manager, "settings", settings, nullptr));
        g_object_unref(manager);
        if (!parts->view) return platform::failure(fmt::format("could not create the web view of window {}", config.label));
        // NOTE: a fixed-size GTK window takes the size its content asks for and
        // ignores its default size.
        if (!config.resizable) gtk_widget_set_size_request(GTK_WIDGET(parts->view), config.width, config.height);
        // Files dropped on the window are not the page's business.
        gtk_drag_dest_unset(GTK_WIDGET(parts->view));
        g_signal_connect(parts->view, "button-press-event", callback(on_button_press), parts.get());
        g_signal_connect(parts->view, "button-release-event", callback(on_button_release), parts.get());
        g_signal_connect(parts->view, "load-changed", callback(on_load_changed), parts.get());
        g_signal_connect(parts->window, "destroy", callback(on_destroy), parts.get());
        gtk_container_add(GTK_CONTAINER(parts->window), GTK_WIDGET(parts->view));
        gtk_widget_show(GTK_WIDGET(parts->view));
        if (auto painted = paint_background(parts->window, parts->view, config.background); !painted) {
            return painted;
        }

        const auto& dev_url = context_.config.dev_url;
        std::string address = dev_url.empty() ? fmt::format("{}{}", PAGE_ORIGIN, config.page) : dev_url;
        webkit_web_view_load_uri(parts->view, address.c_str());
        if (config.visible) gtk_widget_show(GTK_WIDGET(parts->window));
        windows_.push_back(std::move(parts));
    }
    g_object_unref(settings);
    return {};
}

int WebKitGtkBackend::run_loop() {
    // Without windows the loop still runs: the application ends only through exit.
    gtk_main();
    return exit_status_;
}

platform::Status WebKitGtkBackend::emit(std::string_view event, std::string payload_json) {
    std::lock_guard lock(events_lock_);
    events_.emplace_back(std::string(event), std::move(payload_json));
    if (!delivery_scheduled_) {
        delivery_scheduled_ = true;
        // One source drains the queue, so events keep the order they were sent in.
        g_idle_add_full(G_PRIORITY_DEFAULT, shell::deliver_events, this, nullptr);
    }
    return {};
}

void WebKitGtkBackend::deliver_events() {
    std::deque<std::pair<std::string, std::string>> pending;
    {
        std::lock_guard lock(events_lock_);
        pending.swap(events_);
        delivery_scheduled_ = false;
    }
    for (const auto& [event, payload] : pending) {
        auto script = event_dispatch_script(event, payload);
        for (const auto& parts : windows_) {
            if (parts->destroyed) continue;
            webkit_web_view_evaluate_javascript(parts->view, script.c_str(), static_cast<gssize>(script.size()),
                                                nullptr, nullptr, nullptr, nullptr, nullptr);
        }
    }
}

void WebKitGtkBackend::exit(int status) {
    // The status travels with the request, which may come from any thread.
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
            auto* request = static_cast<std::pair<WebKitGtkBackend*, int>*>(data);
            request->first->exit_status_ = request->second;
            return quit_loop(nullptr);
        },
        new std::pair<WebKitGtkBackend*, int>(this, status),
        [](gpointer data) { delete static_cast<std::pair<WebKitGtkBackend*, int>*>(data); });
}

void WebKitGtkBackend::window_closed() {
    bool all_closed = std::ranges::all_of(windows_, [](const auto& parts) { return parts->destroyed; });
    if (all_closed) g_idle_add(quit_loop, nullptr);
}

bool WebKitGtkBackend::has_window(std::string_view label) const { return find(label) != nullptr; }

GtkWindowParts* WebKitGtkBackend::find(std::string_view label) const {
    for (const auto& parts : windows_) {
        if (parts->config.label == label && !parts->destroyed) return parts.get();
    }
    return nullptr;
}

platform::Status WebKitGtkBackend::operate(std::string_view label, WindowOperation operation) {
    GtkWindowParts* parts = find(label);
    if (!parts) return platform::failure(fmt::format("there is no window {}", label));
    GtkWidget* widget = GTK_WIDGET(parts->window);
    switch (operation) {
        case WindowOperation::Show:
            gtk_widget_show(widget);
            return {};
        case WindowOperation::Focus: {
            GdkWindow* surface = gtk_widget_get_window(widget);
            bool minimised = surface && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED);
            if (!gtk_widget_get_visible(widget) || minimised) return platform::failure("the window is not visible");
            gtk_window_present(parts->window);
            gtk_widget_grab_focus(GTK_WIDGET(parts->view));
            return {};
        }
        case WindowOperation::Minimize:
            gtk_window_iconify(parts->window);
            return {};
        case WindowOperation::StartDragging:
            if (!parts->pressed) return platform::failure("no mouse button is held down on the window");
            gtk_window_begin_move_drag(parts->window, static_cast<gint>(parts->button),
                                       static_cast<gint>(parts->x_root), static_cast<gint>(parts->y_root),
                                       parts->time);
            return {};
    }
    return platform::failure("unknown window operation");
}

}  // namespace shell
