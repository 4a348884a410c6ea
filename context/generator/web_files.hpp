// The files of the built web app: every regular file below its folder but the bundler's own
// manifest folder at the top, which is not part of the web app.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quorel::generator {

struct WebFile {
  std::string key;  // "/" + relative path
  std::filesystem::path file;
};

inline std::vector<WebFile> web_app_files(const std::filesystem::path& src) {
  namespace fs = std::filesystem;
  std::vector<WebFile> files;
  for (auto it = fs::recursive_directory_iterator(src); it != fs::recursive_directory_iterator();
       ++it) {
    if (it->is_directory() && it.depth() == 0 && it->path().filename() == ".vite") {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file()) continue;
    files.push_back({"/" + fs::relative(it->path(), src).generic_string(), it->path()});
  }
  return files;
}

}  // namespace quorel::generator
