// Build-time check of the linked asset table: every entry decodes to the bytes of its source
// file, and every built file has an entry. A failure stops the build.
//
//   quorel_asset_check <front-end dir>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>

#include "../generator/web_files.hpp"
#include "quorel/context/assets.hpp"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: quorel_asset_check <front-end dir>\n";
    return 2;
  }
  const fs::path src = argv[1];
  const auto& table = quorel::context::embedded_assets();
  int failures = 0;
  std::set<std::string> seen;
  for (const auto& [key, file] : quorel::generator::web_app_files(src)) {
    seen.insert(key);
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const auto decoded = table.get(key);
    if (!decoded) {
      std::cerr << "asset check: " << key << " is missing or does not decode\n";
      ++failures;
    } else if (*decoded != bytes.str()) {
      std::cerr << "asset check: " << key << " decodes to other bytes than its file\n";
      ++failures;
    }
  }
  for (const auto& e : table.assets) {
    if (!seen.count(std::string(e.path))) {
      std::cerr << "asset check: " << e.path << " has no source file\n";
      ++failures;
    }
  }
  if (failures) return 1;
  std::cout << "asset check: " << table.assets.size() << " entries decode to their files\n";
  return 0;
}
