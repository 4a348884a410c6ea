/*
 * Fills the application's configuration from named constants and draws its default icon. In
 * build_app_config the plain strings and the window from main_window are copied first, then the
 * development server address and the version are parsed. The first of these to fail returns an
 * error, so a caller never receives a half-filled configuration. The icon is computed pixel by
 * pixel and depends on none of this.
 */
#include "quorel/context/config.hpp"

#include <algorithm>
#include <cmath>

#include "quorel/context/csp.hpp"
#include "quorel/context/windows.hpp"

namespace quorel::context {
namespace {

shell::Result<uint64_t> parse_number(std::string_view s, std::string_view text) {
  const auto bad = [&] { return shell::err("invalid version \"" + std::string(text) + "\""); };
  // Nineteen digits reach at most 9999999999999999999, which still fits in 64 bits, so the loop
  // below cannot overflow. A lone "0" passes, but "01" does not.
  if (s.empty() || s.size() > 19 || (s.size() > 1 && s[0] == '0')) return bad();
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return bad();
    v = v * 10 + uint64_t(c - '0');
  }
  return v;
}

bool valid_identifiers(std::string_view s) {
  if (s.empty()) return false;
  size_t start = 0;
  // The bound includes s.size() so that a trailing dot is caught: for "a." the second round starts
  // at 2, finds an empty identifier and fails. After the last identifier, start becomes size + 1
  // and the loop ends.
  while (start <= s.size()) {
    size_t end = s.find('.', start);
    if (end == std::string_view::npos) end = s.size();
    if (end == start) return false;
    for (size_t i = start; i < end; ++i) {
      const char c = s[i];
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
            c == '-')) {
        return false;
      }
    }
    start = end + 1;
  }
  return true;
}

}  // namespace

shell::Result<SemVer> parse_semver(std::string_view text) {
  std::string_view s = text;
  SemVer v;
  // The build part is cut off before looking for a dash, because it may contain dashes itself:
  // "1.2.3+a-b" has build "a-b" and no pre-release part.
  const size_t plus = s.find('+');
  if (plus != std::string_view::npos) {
    v.build = std::string(s.substr(plus + 1));
    if (!valid_identifiers(v.build))
      return shell::err("invalid version \"" + std::string(text) + "\"");
    s = s.substr(0, plus);
  }
  const size_t dash = s.find('-');
  if (dash != std::string_view::npos) {
    v.pre = std::string(s.substr(dash + 1));
    if (!valid_identifiers(v.pre))
      return shell::err("invalid version \"" + std::string(text) + "\"");
    s = s.substr(0, dash);
  }
  const size_t d1 = s.find('.');
  // With no first dot, d1 + 1 would wrap to 0 and search from the start again, so npos is passed
  // on instead.
  const size_t d2 = d1 == std::string_view::npos ? d1 : s.find('.', d1 + 1);
  if (d2 == std::string_view::npos)
    return shell::err("invalid version \"" + std::string(text) + "\"");
  auto major = parse_number(s.substr(0, d1), text);
  auto minor = parse_number(s.substr(d1 + 1, d2 - d1 - 1), text);
  auto patch = parse_number(s.substr(d2 + 1), text);
  if (!major) return shell::err(major.error());
  if (!minor) return shell::err(minor.error());
  if (!patch) return shell::err(patch.error());
  v.major = major.value();
  v.minor = minor.value();
  v.patch = patch.value();
  return v;
}

shell::WindowConfig main_window() {
  shell::WindowConfig w;
  w.label = MAIN_LABEL;
  w.url = "index.html";
  w.title = std::string(PRODUCT_NAME);
  w.inner_size = {1200, 800};
  w.min_inner_size = shell::LogicalSize{800, 600};
  w.center = true;
  return w;
}

shell::Result<AppConfig> build_app_config() {
  AppConfig c;
  c.product_name = std::string(PRODUCT_NAME);
  c.version = std::string(VERSION);
  c.identifier = std::string(IDENTIFIER);
  c.windows.push_back(main_window());
  c.release_policy = std::string(RELEASE_POLICY);
  c.development_policy = std::string(DEVELOPMENT_POLICY);

  auto dev = parse_url(DEV_SERVER_URL);
  // An address that parses but has no authority is refused as well, so dev_url is never filled
  // from one.
  if (!dev || !dev->has_authority) {
    return shell::err("invalid development server address \"" + std::string(DEV_SERVER_URL) + "\"");
  }
  c.build.dev_url = *dev;
  c.build.frontend_dist = std::string(FRONTEND_DIST);
  c.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                    "icons/icon.icns", "icons/icon.ico"};

  auto version = parse_semver(VERSION);
  if (!version) return shell::err(version.error());
  c.package.name = c.product_name;
  c.package.version = version.value();
  c.package.authors = "you";
  c.package.description = "A desktop application on the web-view shell";
  c.package.package_name = "desktop-app-qelt";
  return c;
}

// A rounded tile in a blue-to-teal gradient carrying a white ring with a tail: a "Q". Each
// pixel averages 4 x 4 samples so the edges are smooth.
shell::Icon default_window_icon() {
  constexpr int N = 32;
  constexpr int S = 4;
  shell::Icon icon;
  icon.width = N;
  icon.height = N;
  icon.rgba.resize(N * N * 4);
  const auto tile = [](double x, double y) {
    const double r = 7.0;
    // Clamping gives the nearest point of the inner square from 7 to 25. Along the sides the
    // distance to it stays within 7, so only the corners are cut: (0.125, 0.125) lies about 9.7
    // from (7, 7) and is outside.
    const double cx = std::clamp(x, r, N - r);
    const double cy = std::clamp(y, r, N - r);
    return std::hypot(x - cx, y - cy) <= r;
  };
  const auto glyph = [](double x, double y) {
    const double d = std::hypot(x - 15.0, y - 15.0);
    if (d >= 6.0 && d <= 9.5) return true;
    // The tail: a short bar from the ring towards the lower right.
    const double t = ((x - 18.5) + (y - 18.5)) / 2.0;
    // While t runs along the diagonal, this is the perpendicular distance from it, which makes the
    // bar 3.6 pixels wide.
    const double off = std::abs((x - 18.5) - (y - 18.5)) / std::sqrt(2.0);
    return t >= 0.0 && t <= 6.0 && off <= 1.8;
  };
  for (int py = 0; py < N; ++py) {
    for (int px = 0; px < N; ++px) {
      double cover = 0, white = 0;
      for (int sy = 0; sy < S; ++sy) {
        for (int sx = 0; sx < S; ++sx) {
          const double x = px + (sx + 0.5) / S;
          const double y = py + (sy + 0.5) / S;
          if (!tile(x, y)) continue;
          cover += 1;
          if (glyph(x, y)) white += 1;
        }
      }
      const double a = cover / (S * S);
      // White is weighed against the covered samples only, so transparent ones do not tint an edge
      // pixel. With 8 of 16 samples covered and 4 of them white, alpha is 0.5 and w is 0.5. The
      // test avoids dividing by zero outside the tile.
      const double w = cover > 0 ? white / cover : 0;
      // Runs from 0 at the top left to 1 at the bottom right, where px + py is 62.
      const double g = (px + py) / double(2 * (N - 1));
      const double r0 = 28 + g * (20 - 28), g0 = 78 + g * (150 - 78), b0 = 216 + g * (160 - 216);
      uint8_t* p = reinterpret_cast<uint8_t*>(&icon.rgba[(py * N + px) * 4]);
      p[0] = uint8_t(std::lround(r0 + w * (255 - r0)));
      p[1] = uint8_t(std::lround(g0 + w * (255 - g0)));
      p[2] = uint8_t(std::lround(b0 + w * (255 - b0)));
      p[3] = uint8_t(std::lround(a * 255));
    }
  }
  return icon;
}

}  // namespace quorel::context
