// SHA-256 (FIPS 180-4) for the content-security hashes; build time only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorel::generator {

std::array<uint8_t, 32> sha256(std::string_view data);
std::string base64(const uint8_t* data, size_t n);
// "'sha256-<base64>'", the source text of a content-security hash.
std::string csp_source(std::string_view data);

}  // namespace quorel::generator
