/* The floor for the host's memory with both windows open: two GTK windows, one WebKitGTK view
 * each, on one shared web context and data manager (as the host has them), each loading one
 * small page from a custom scheme and printing "load-finished" when it has. The second window is
 * the floater's collapsed size, see-through like it. With "moving" after the data folder, the main
 * page runs one endless transform animation of a 10 px square: the floor of any moving page. With
 * "painted", the views paint as the host's do without a GPU: the main one in one piece, both
 * painting on the CPU; the see-through one composites either way, as the host's floater does. */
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
  gboolean moving = FALSE, painted = FALSE;
  for (int i = 2; i < argc; ++i) {
    if (strcmp(argv[i], "moving") == 0) moving = TRUE;
    if (strcmp(argv[i], "painted") == 0) painted = TRUE;
  }
  if (painted) g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
  WebKitWebContext* ctx = bare_context(dir, serve);
  GtkWidget* main_view =
      open_window(ctx, 1200, 800, FALSE,
                  moving ? "bare://localhost/moving.html" : "bare://localhost/index.html");
  if (painted) {
    webkit_settings_set_hardware_acceleration_policy(
        webkit_web_view_get_settings(WEBKIT_WEB_VIEW(main_view)),
        WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  open_window(ctx, 413, 160, TRUE, "bare://localhost/floater.html");
  gtk_main();
  return 0;
}
