/*
 * Looks up facts about the device directory, a URI or a monitor, returns them as plain values and
 * releases whatever was opened or parsed on the way.
 */
#include "gtk_support.hpp"

namespace shell::gtk {

bool has_render_node() {
  GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
  if (!dir) return false;
  bool found = false;
  while (const char* name = g_dir_read_name(dir)) {
    if (g_str_has_prefix(name, "renderD")) {
      found = true;
      break;
    }
  }
  g_dir_close(dir);
  return found;
}

std::string origin_of(const char* uri) {
  if (!uri) return {};
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return {};
  std::string origin = std::string(g_uri_get_scheme(parsed)) + "://";
  if (const char* host = g_uri_get_host(parsed)) origin += host;
  if (g_uri_get_port(parsed) > 0) origin += ":" + std::to_string(g_uri_get_port(parsed));
  g_uri_unref(parsed);
  return origin;
}

Monitor monitor_of(GdkMonitor* m) {
  GdkRectangle r;
  gdk_monitor_get_geometry(m, &r);
  const int s = gdk_monitor_get_scale_factor(m);
  Monitor out;
  if (const char* model = gdk_monitor_get_model(m)) out.name = model;
  // GDK reports geometry in logical pixels: at scale 2, x = 1920 becomes 3840.
  out.position = {r.x * s, r.y * s};
  out.size = {static_cast<uint32_t>(r.width * s), static_cast<uint32_t>(r.height * s)};
  out.scale_factor = s;
  return out;
}

}  // namespace shell::gtk
