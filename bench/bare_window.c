/* The reference for the window's start-up: the least a WebKitGTK program
 * does to show a page. A frameless 1000 x 744 window, shown at once, showing
 * a small dark page loaded from a string; nothing else.
 *
 *   cc bench/bare_window.c $(pkg-config --cflags --libs webkit2gtk-4.1) -o bare_window
 */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static const char PAGE[] =
    "<!doctype html><html><head><meta charset=utf-8><title>bare</title></head>"
    "<body style='margin:0;height:100vh;display:grid;place-items:center;"
    "background:#141416;color:#e8e8ea;font:600 24px system-ui,sans-serif'>"
    "<p>A bare WebKitGTK window</p></body></html>";

int main(int argc, char **argv) {
    gtk_init(&argc, &argv);
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Bare WebKitGTK window");
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

    GtkWidget *view = webkit_web_view_new();
    gtk_widget_set_size_request(view, 1000, 744);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), PAGE, NULL);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
