/* The floor for Alt+C to the first line: one see-through GTK window with one WebKitGTK view
 * loading the page at the given address. The page moves the window between the floater's
 * collapsed size and the monitor's, as the host does for report mode, with
 * webkit.messageHandlers.window.postMessage("report") or ("collapsed"). Like the host's see-through
 * floater it is composited, with or without a GPU ("one-piece" after the address paints it in one
 * piece when there is no GPU, which a see-through window cannot ship: what it stops painting stays
 * on screen). */
#include "bare_webkit.h"

static gboolean has_render_node(void) {
  GDir* dir = g_dir_open("/dev/dri", 0, NULL);
  if (!dir) return FALSE;
  gboolean found = FALSE;
  const char* name;
  while (!found && (name = g_dir_read_name(dir))) found = g_str_has_prefix(name, "renderD");
  g_dir_close(dir);
  return found;
}

static GdkRectangle monitor;

static void on_window_message(WebKitUserContentManager* ucm, WebKitJavascriptResult* message,
                              gpointer data) {
  (void)ucm;
  GtkWindow* win = GTK_WINDOW(data);
  JSCValue* value = webkit_javascript_result_get_js_value(message);
  char* what = jsc_value_to_string(value);
  if (strcmp(what, "report") == 0) {
    gtk_window_move(win, monitor.x, monitor.y);
    gtk_window_resize(win, monitor.width, monitor.height);
  } else {
    gtk_window_resize(win, 413, 160);
    gtk_window_move(win, monitor.x + monitor.width - 413 - 24, monitor.y + 24);
  }
  g_free(what);
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 3) {
    g_printerr("usage: bare_panel <data folder> <address> [one-piece]\n");
    return 2;
  }
  gdk_monitor_get_geometry(gdk_display_get_primary_monitor(gdk_display_get_default()), &monitor);
  GtkWidget* view = open_window(bare_context(argv[1], serve_page), 413, 160, TRUE, argv[2]);
  GtkWidget* win = gtk_widget_get_toplevel(view);
  gtk_window_move(GTK_WINDOW(win), monitor.x + monitor.width - 413 - 24, monitor.y + 24);
  WebKitUserContentManager* ucm = webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(view));
  g_signal_connect(ucm, "script-message-received::window", G_CALLBACK(on_window_message), win);
  webkit_user_content_manager_register_script_message_handler(ucm, "window");
  if (!has_render_node() && argc > 3 && strcmp(argv[3], "one-piece") == 0) {
    webkit_settings_set_hardware_acceleration_policy(
        webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
        WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  gtk_main();
  return 0;
}
