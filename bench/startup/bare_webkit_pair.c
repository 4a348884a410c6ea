/* The floor for the host's memory with both windows open: two GTK windows, one WebKitGTK view
 * each, on one shared web context and data manager (as the host has them), each loading one
 * small page from a custom scheme and printing "load-finished" when it has. The second window is
 * the floater's collapsed size, see-through like it. With "moving" after the data folder, the main
 * page runs one endless transform animation of a 10 px square: the floor of any moving page. */
#include "bare_webkit.h"

static const char moving_page[] =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>bare</title><style>"
    "@keyframes m { from { transform: translate(0, 0); } to { transform: translate(600px, 400px); "
    "} }"
    "#m { width: 10px; height: 10px; background: #3b82f6; animation: m 18s ease-in-out infinite "
    "alternate; }"
    "</style></head><body><div id=\"root\">bare</div><div id=\"m\"></div></body></html>";

static void serve(WebKitURISchemeRequest* request, gpointer data) {
  (void)data;
  answer_page(request, strcmp(webkit_uri_scheme_request_get_path(request), "/moving.html") == 0
                           ? moving_page
                           : page);
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const char* dir = argc > 1 ? argv[1] : "/tmp/bare-webkit-pair";
  WebKitWebContext* ctx = bare_context(dir, serve);
  gboolean moving = argc > 2 && strcmp(argv[2], "moving") == 0;
  open_window(ctx, 1200, 800, FALSE,
              moving ? "bare://localhost/moving.html" : "bare://localhost/index.html");
  open_window(ctx, 413, 160, TRUE, "bare://localhost/floater.html");
  gtk_main();
  return 0;
}
