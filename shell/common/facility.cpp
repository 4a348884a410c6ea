#include "shell/facility.hpp"

#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace shell {
namespace {

namespace fs = std::filesystem;

struct Call {
  App& app;
  const Context& context;
  const std::string& data_dir;
  const std::string& label;
  const json& args;

  Result<WindowPtr> self() const {
    auto w = app.get_window(label);
    if (!w) return err("window not found");
    return w;
  }
  Result<WindowState> state() const {
    auto w = self();
    if (!w) return err(w.error());
    return w.value()->state();
  }
  std::optional<std::string> text(const char* key) const {
    if (!args.is_object() || !args.contains(key) || !args[key].is_string()) return std::nullopt;
    return args[key].get<std::string>();
  }
  std::optional<std::vector<std::string>> texts(const char* key) const {
    if (!args.is_object() || !args.contains(key) || !args[key].is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& v : args[key]) {
      if (!v.is_string()) return std::nullopt;
      out.push_back(v.get<std::string>());
    }
    return out;
  }
};

using Handler = Result<json> (*)(const Call&);

json position_json(PhysicalPosition p) { return {{"x", p.x}, {"y", p.y}}; }
json size_json(PhysicalSize s) { return {{"width", s.width}, {"height", s.height}}; }

template <typename T, typename F>
Result<json> answer(const Result<T>& r, F to_json) {
  if (!r) return err(r.error());
  return to_json(r.value());
}

// A getter of the calling window.
template <auto Get, auto ToJson>
Result<json> getter(const Call& c) {
  auto w = c.self();
  if (!w) return err(w.error());
  return answer(((*w.value()).*Get)(), ToJson);
}

// What the calling window's state says.
template <auto ToJson>
Result<json> from_state(const Call& c) {
  return answer(c.state(), ToJson);
}

json number_json(double v) { return v; }
json inner_position_json(const WindowState& s) { return position_json(s.inner_position); }
json inner_size_json(const WindowState& s) { return size_json(s.inner_size); }
json title_json(const WindowState& s) { return s.title; }
json theme_json(const WindowState& s) { return s.dark ? "dark" : "light"; }
json yes(const WindowState&) { return true; }
// A web view fills its window: it sits at the origin of it.
json origin_json(const WindowState&) { return position_json({0, 0}); }

// One flag of the window's state.
template <bool WindowState::*Flag>
Result<json> flag(const Call& c) {
  return answer(c.state(), [](const WindowState& s) { return json(s.*Flag); });
}

// Paths are POSIX paths; a trailing separator is dropped except on the root.
std::string tidy(fs::path p) {
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s.empty() ? "." : s;
}

Result<json> path_text(const Call& c, const char* key, std::string& out) {
  auto t = c.text(key);
  if (!t) return err("invalid path");
  out = *t;
  return json(nullptr);
}

std::string env_or(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v == '/' ? std::string(v) : fallback;
}

std::optional<std::string> base_directory(const Call& c, std::string_view name) {
  const std::string home = env_or("HOME", "/");
  const std::string config = env_or("XDG_CONFIG_HOME", home + "/.config");
  const std::string data = env_or("XDG_DATA_HOME", home + "/.local/share");
  const std::string cache = env_or("XDG_CACHE_HOME", home + "/.cache");
  const std::string app = c.context.identifier;
  if (name == "home") return home;
  if (name == "config") return config;
  if (name == "data" || name == "localData") return data;
  if (name == "cache") return cache;
  if (name == "temp") return env_or("TMPDIR", "/tmp");
  if (name == "appConfig") return config + "/" + app;
  // The app keeps its web storage here; a --data-dir moves it.
  if (name == "appData" || name == "appLocalData") {
    return c.data_dir.empty() ? data + "/" + app : c.data_dir;
  }
  if (name == "appCache") return cache + "/" + app;
  return std::nullopt;
}

bool contains(const Monitor& m, int64_t x, int64_t y) {
  return x >= m.position.x && y >= m.position.y && x < m.position.x + int64_t(m.size.width) &&
         y < m.position.y + int64_t(m.size.height);
}

const std::pair<std::string_view, Handler> HANDLERS[] = {
    // Windows: the getters of the calling window, and the desktop's.
    {"window.get_all_windows",
     [](const Call& c) -> Result<json> {
       json labels = json::array();
       for (const auto& w : c.app.windows()) labels.push_back(w->label());
       return labels;
     }},
    {"window.scale_factor", getter<&Window::scale_factor, number_json>},
    {"window.outer_position", getter<&Window::outer_position, position_json>},
    {"window.outer_size", getter<&Window::outer_size, size_json>},
    {"window.inner_position", from_state<inner_position_json>},
    {"window.inner_size", from_state<inner_size_json>},
    {"window.is_fullscreen", flag<&WindowState::fullscreen>},
    {"window.is_minimized", flag<&WindowState::minimized>},
    {"window.is_maximized", flag<&WindowState::maximized>},
    {"window.is_focused", flag<&WindowState::focused>},
    {"window.is_decorated", flag<&WindowState::decorated>},
    {"window.is_resizable", flag<&WindowState::resizable>},
    // Without a maximise flag of its own, a window can be maximised when it can be resized.
    {"window.is_maximizable", flag<&WindowState::resizable>},
    {"window.is_minimizable", from_state<yes>},
    {"window.is_closable", flag<&WindowState::closable>},
    {"window.is_visible", flag<&WindowState::visible>},
    {"window.is_enabled", flag<&WindowState::enabled>},
    {"window.is_always_on_top", flag<&WindowState::always_on_top>},
    {"window.title", from_state<title_json>},
    {"window.theme", from_state<theme_json>},
    {"window.current_monitor", getter<&Window::current_monitor, monitor_json>},
    {"window.primary_monitor",
     [](const Call& c) -> Result<json> { return answer(c.app.primary_monitor(), monitor_json); }},
    {"window.available_monitors",
     [](const Call& c) -> Result<json> {
       return answer(c.app.available_monitors(), [](const std::vector<Monitor>& ms) {
         json out = json::array();
         for (const auto& m : ms) out.push_back(monitor_json(m));
         return out;
       });
     }},
    {"window.monitor_from_point",
     [](const Call& c) -> Result<json> {
       if (!c.args.is_object() || !c.args.contains("x") || !c.args["x"].is_number() ||
           !c.args.contains("y") || !c.args["y"].is_number()) {
         return err("invalid point");
       }
       const auto x = static_cast<int64_t>(c.args["x"].get<double>());
       const auto y = static_cast<int64_t>(c.args["y"].get<double>());
       return answer(c.app.available_monitors(), [&](const std::vector<Monitor>& ms) {
         for (const auto& m : ms) {
           if (contains(m, x, y)) return monitor_json(m);
         }
         return json(nullptr);
       });
     }},
    {"window.cursor_position",
     [](const Call& c) -> Result<json> { return answer(c.app.cursor_position(), position_json); }},
    {"window.start_dragging",
     [](const Call& c) -> Result<json> {
       auto w = c.self();
       if (!w) return err(w.error());
       auto r = w.value()->start_dragging();
       if (!r) return err(r.error());
       return json(nullptr);
     }},

    // Web views: one per window, filling it.
    {"webview.get_all_webviews",
     [](const Call& c) -> Result<json> {
       json out = json::array();
       for (const auto& w : c.app.windows()) {
         out.push_back({{"label", w->label()}, {"windowLabel", w->label()}});
       }
       return out;
     }},
    {"webview.webview_position", from_state<origin_json>},
    {"webview.webview_size", from_state<inner_size_json>},

    // Application information.
    {"app.name", [](const Call& c) -> Result<json> { return json(c.context.product_name); }},
    {"app.version", [](const Call& c) -> Result<json> { return json(c.context.version); }},
    {"app.identifier", [](const Call& c) -> Result<json> { return json(c.context.identifier); }},

    // Paths.
    {"path.join",
     [](const Call& c) -> Result<json> {
       auto parts = c.texts("paths");
       if (!parts) return err("invalid paths");
       std::string joined;
       for (const auto& p : *parts) {
         if (p.empty()) continue;
         joined += (joined.empty() ? "" : "/") + p;
       }
       return json(tidy(joined));
     }},
    {"path.normalize",
     [](const Call& c) -> Result<json> {
       std::string p;
       if (auto r = path_text(c, "path", p); !r) return r;
       return json(tidy(p));
     }},
    {"path.resolve",
     [](const Call& c) -> Result<json> {
       auto parts = c.texts("paths");
       if (!parts) return err("invalid paths");
       std::error_code ec;
       fs::path out = fs::current_path(ec);
       if (ec) return err("no current directory: " + ec.message());
       for (const auto& p : *parts) out /= p;  // an absolute part starts again
       return json(tidy(out));
     }},
    {"path.resolve_directory",
     [](const Call& c) -> Result<json> {
       auto name = c.text("directory");
       if (!name) return err("invalid directory");
       auto base = base_directory(c, *name);
       if (!base) return err("unknown directory: " + *name);
       auto sub = c.text("path");
       if (sub && fs::path(*sub).is_absolute()) return err("the path must be relative");
       return json(tidy(sub ? fs::path(*base) / *sub : fs::path(*base)));
     }},
    {"path.dirname",
     [](const Call& c) -> Result<json> {
       std::string p;
       if (auto r = path_text(c, "path", p); !r) return r;
       const std::string t = tidy(p);
       if (p.empty() || t == "/") return err("path does not have a parent");
       const fs::path parent = fs::path(t).parent_path();
       return json(parent.empty() ? "." : parent.string());
     }},
    {"path.extname",
     [](const Call& c) -> Result<json> {
       std::string p;
       if (auto r = path_text(c, "path", p); !r) return r;
       const std::string ext = fs::path(tidy(p)).extension().string();
       if (ext.size() < 2) return err("path does not have an extension");
       return json(ext.substr(1));
     }},
    {"path.basename",
     [](const Call& c) -> Result<json> {
       std::string p;
       if (auto r = path_text(c, "path", p); !r) return r;
       const std::string t = tidy(p);
       if (p.empty() || t == "/") return err("path does not have a name");
       std::string name = fs::path(t).filename().string();
       if (auto ext = c.text("ext");
           ext && !ext->empty() && name.size() > ext->size() && name.ends_with(*ext)) {
         name.resize(name.size() - ext->size());
       }
       return json(name);
     }},
    {"path.is_absolute",
     [](const Call& c) -> Result<json> {
       std::string p;
       if (auto r = path_text(c, "path", p); !r) return r;
       return json(fs::path(p).is_absolute());
     }},
};

}  // namespace

json monitor_json(const std::optional<Monitor>& m) {
  if (!m) return nullptr;
  json j = json::object();
  j["name"] = m->name;
  j["position"] = {{"x", m->position.x}, {"y", m->position.y}};
  j["size"] = {{"width", m->size.width}, {"height", m->size.height}};
  j["scaleFactor"] = m->scale_factor;
  return j;
}

std::optional<Result<json>> common_facility(App& app, const Context& context,
                                            const std::string& data_dir,
                                            const std::string& window_label, const std::string& cmd,
                                            const json& args) {
  for (const auto& [name, handler] : HANDLERS) {
    if (name != cmd) continue;
    return handler(Call{app, context, data_dir, window_label, args});
  }
  return std::nullopt;
}

}  // namespace shell
