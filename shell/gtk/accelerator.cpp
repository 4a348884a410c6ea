/*
 * Reads a shortcut text by cutting it at each "+" and collecting modifier bits and a single key,
 * which must come last. The key names are not listed here: key() has hotkey_text write the name of
 * one code after another and compares, so parsing follows the writer's spelling.
 */
#include "accelerator.hpp"

#include <algorithm>
#include <cctype>
#include <string>

namespace shell::gtk {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  // The unsigned char parameter matters: std::tolower is undefined for negative values.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::optional<uint32_t> modifier(const std::string& name) {
  if (name == "shift") return mods::SHIFT;
  if (name == "control" || name == "ctrl" || name == "commandorcontrol" || name == "cmdorctrl") {
    return mods::CONTROL;
  }
  if (name == "alt" || name == "option") return mods::ALT;
  if (name == "super" || name == "meta" || name == "command" || name == "cmd") return mods::SUPER;
  return std::nullopt;
}

std::optional<uint8_t> key(const std::string& name) {
  // The facility's own key names, read back from the text it writes for each code.
  for (unsigned k = 0; k < NO_KEY; ++k) {
    const std::string text = hotkey_text(Hotkey::make(0, static_cast<uint8_t>(k)));
    // Codes without a name are passed over, so they cannot be typed as "Unknown(...)".
    if (text.rfind("Unknown(", 0) == 0) continue;
    const std::string code = lower(text);
    if (name == code) return static_cast<uint8_t>(k);
    // "KeyX" and "Digit1" may be written as their character.
    if ((code.rfind("key", 0) == 0 || code.rfind("digit", 0) == 0) && code.size() > 3 &&
        name.size() == 1 && name[0] == code.back()) {
      return static_cast<uint8_t>(k);
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<Hotkey> parse_accelerator(std::string_view text) {
  uint32_t bits = 0;
  std::optional<uint8_t> code;
  size_t start = 0;
  // The "<=" lets a trailing "+" show up as an empty part: "Shift+" has length 6, start becomes 6,
  // and the empty part is refused.
  while (start <= text.size()) {
    const size_t end = std::min(text.find('+', start), text.size());
    const std::string part = lower(text.substr(start, end - start));
    if (part.empty()) return std::nullopt;
    if (auto m = modifier(part)) {
      if (code) return std::nullopt;  // the key comes last
      bits |= *m;
    } else {
      if (code) return std::nullopt;  // one key only
      code = key(part);
      if (!code) return std::nullopt;
    }
    start = end + 1;
  }
  if (!code) return std::nullopt;
  return Hotkey::make(bits, *code);
}

}  // namespace shell::gtk
