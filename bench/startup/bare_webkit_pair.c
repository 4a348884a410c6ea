/* The floor for the host's memory with both windows open: two GTK windows, one WebKitGTK view
 * each, on one shared web context and data manager (as the host has them), each loading one
 * small page from a custom scheme and printing "load-finished" when it has. The second window is
 * the floater's collapsed size, see-through like it. With "moving" after the data folder, the main
 * page runs one endless transform animation of a 10 px square: the floor of any moving page. */
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char page[] =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>bare</title></head>"
    "<body><div id=\"root\">bare</div></body></html>";

static const char moving_page[] =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>bare</title><style>"
    "@keyframes m { from { transform: translate(0, 0); } to { transform: translate(600px, 400px); "
    "} }"
    "#m { width: 10px; height: 10px; background: #3b82f6; animation: m 18s ease-in-out infinite "
    "alternate; }"
    "</style></head><body><div id=\"root\">bare</div><div id=\"m\"></div></body></html>";

static void serve(WebKitURISchemeRequest* request, gpointer data) {
  (void)data;
  const char* body =
      strcmp(webkit_uri_scheme_request_get_path(request), "/moving.html") == 0 ? moving_page : page;
  GInputStream* s = g_memory_input_stream_new_from_data(body, (gssize)strlen(body), NULL);
  webkit_uri_scheme_request_finish(request, s, (gint64)strlen(body), "text/html");
  g_object_unref(s);
}

static void loaded(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  (void)data;
  if (event == WEBKIT_LOAD_FINISHED) g_print("load-finished %s\n", webkit_web_view_get_uri(view));
}

static void open_window(WebKitWebContext* ctx, int width, int height, gboolean see_through,
                        const char* uri) {
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(win), width, height);
  GtkWidget* view = webkit_web_view_new_with_context(ctx);
  if (see_through) {
    GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(win));
    if (rgba) gtk_widget_set_visual(win, rgba);
    gtk_widget_set_app_paintable(win, TRUE);
    GdkRGBA clear = {0, 0, 0, 0};
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &clear);
  }
  g_signal_connect(view, "load-changed", G_CALLBACK(loaded), NULL);
  g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_container_add(GTK_CONTAINER(win), view);
  gtk_widget_show_all(win);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const char* dir = argc > 1 ? argv[1] : "/tmp/bare-webkit-pair";
  WebKitWebsiteDataManager* m = webkit_website_data_manager_new("base-data-directory", dir,
                                                                "base-cache-directory", dir, NULL);
  WebKitWebContext* ctx = webkit_web_context_new_with_website_data_manager(m);
  webkit_web_context_register_uri_scheme(ctx, "bare", serve, NULL, NULL);
  gboolean moving = argc > 2 && strcmp(argv[2], "moving") == 0;
  open_window(ctx, 1200, 800, FALSE,
              moving ? "bare://localhost/moving.html" : "bare://localhost/index.html");
  open_window(ctx, 413, 160, TRUE, "bare://localhost/floater.html");
  gtk_main();
  return 0;
}
