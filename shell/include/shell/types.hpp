// Geometry in physical pixels of the virtual desktop, as the host reads and requests it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace shell {

struct PhysicalPosition {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

struct PhysicalSize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

struct LogicalSize {
  double width = 0;
  double height = 0;
};

struct Monitor {
  std::string name;
  PhysicalPosition position;
  PhysicalSize size;  // the whole monitor, not the work area
  double scale_factor = 1.0;
};

struct Icon {
  uint32_t width = 0;
  uint32_t height = 0;
  std::string rgba;  // width * height * 4 bytes
};

}  // namespace shell
