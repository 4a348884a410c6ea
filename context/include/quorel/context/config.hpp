// The built-in configuration: identity, the main window, build and packaging settings and the
// package information. Nothing is read from disk or the environment.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "quorel/context/url.hpp"
#include "shell/result.hpp"
#include "shell/types.hpp"
#include "shell/window.hpp"

namespace quorel::context {

inline constexpr std::string_view PRODUCT_NAME = "Quorel";
inline constexpr std::string_view VERSION = "0.1.0";
inline constexpr std::string_view IDENTIFIER = "com.tessaly.quorel";
// The app's pages are served under APP_SCHEME://localhost; the web view's user agent ends in
// USER_AGENT_PRODUCT/<version>.
inline constexpr std::string_view APP_SCHEME = "quorel";
inline constexpr std::string_view USER_AGENT_PRODUCT = "QuorelHost";
inline constexpr std::string_view DEV_SERVER_URL = "http://localhost:5173/";
inline constexpr std::string_view FRONTEND_DIST = "../dist";

struct SemVer {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::string pre;    // after "-"
  std::string build;  // after "+"
  bool operator==(const SemVer&) const = default;
};

// MAJOR.MINOR.PATCH[-pre][+build], numbers without leading zeros.
shell::Result<SemVer> parse_semver(std::string_view text);

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct BuildSettings {
  Url dev_url;  // never loaded by this build
  std::string frontend_dist;
};

struct Bundle {
  std::vector<std::string> icons;
};

// Everything of the built-in configuration, in the order it is built.
struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<shell::WindowConfig> windows;
  std::string release_policy;
  std::string development_policy;
  BuildSettings build;
  Bundle bundle;
  PackageInfo package;
};

// Fails when the development-server address or the version does not parse.
shell::Result<AppConfig> build_app_config();

// The one configured window.
shell::WindowConfig main_window();

// The default window icon: 32 x 32 RGBA, drawn in code.
shell::Icon default_window_icon();

}  // namespace quorel::context
