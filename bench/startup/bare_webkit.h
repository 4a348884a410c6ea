/* What the bare WebKitGTK floors share: the page, the load report, a web context with its own
 * data folder serving the "bare" scheme, and a window with one view on it. */
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char page[] =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>bare</title></head>"
    "<body><div id=\"root\">bare</div></body></html>";

static void loaded(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  (void)data;
  if (event == WEBKIT_LOAD_FINISHED) g_print("load-finished %s\n", webkit_web_view_get_uri(view));
}

/* Answers a request of the "bare" scheme with `body`. */
static inline void answer_page(WebKitURISchemeRequest* request, const char* body) {
  GInputStream* s = g_memory_input_stream_new_from_data(body, (gssize)strlen(body), NULL);
  webkit_uri_scheme_request_finish(request, s, (gint64)strlen(body), "text/html");
  g_object_unref(s);
}

/* Every address of the scheme: the one small page. */
static inline void serve_page(WebKitURISchemeRequest* request, gpointer data) {
  (void)data;
  answer_page(request, page);
}

static WebKitWebContext* bare_context(const char* dir, WebKitURISchemeRequestCallback serve) {
  WebKitWebsiteDataManager* m = webkit_website_data_manager_new("base-data-directory", dir,
                                                                "base-cache-directory", dir, NULL);
  WebKitWebContext* ctx = webkit_web_context_new_with_website_data_manager(m);
  webkit_web_context_register_uri_scheme(ctx, "bare", serve, NULL, NULL);
  return ctx;
}

static GtkWidget* open_window(WebKitWebContext* ctx, int width, int height, gboolean see_through,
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
  return view;
}
