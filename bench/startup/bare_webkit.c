/* The floor for the host's start-up: one GTK window with one WebKitGTK view that loads one page
 * from a custom scheme, printing "load-finished" when it has. */
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char page[] =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>bare</title></head>"
    "<body><div id=\"root\">bare</div></body></html>";

static void serve(WebKitURISchemeRequest* request, gpointer data) {
  (void)data;
  GInputStream* s = g_memory_input_stream_new_from_data(page, (gssize)strlen(page), NULL);
  webkit_uri_scheme_request_finish(request, s, (gint64)strlen(page), "text/html");
  g_object_unref(s);
}

static void loaded(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  (void)data;
  if (event == WEBKIT_LOAD_FINISHED) g_print("load-finished %s\n", webkit_web_view_get_uri(view));
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const char* dir = argc > 1 ? argv[1] : "/tmp/bare-webkit";
  WebKitWebsiteDataManager* m = webkit_website_data_manager_new("base-data-directory", dir,
                                                                "base-cache-directory", dir, NULL);
  WebKitWebContext* ctx = webkit_web_context_new_with_website_data_manager(m);
  webkit_web_context_register_uri_scheme(ctx, "bare", serve, NULL, NULL);
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(win), 1200, 800);
  GtkWidget* view = webkit_web_view_new_with_context(ctx);
  g_signal_connect(view, "load-changed", G_CALLBACK(loaded), NULL);
  g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_container_add(GTK_CONTAINER(win), view);
  gtk_widget_show_all(win);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/index.html");
  gtk_main();
  return 0;
}
