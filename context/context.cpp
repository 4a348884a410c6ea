#include "quorel/context/context.hpp"

namespace quorel::context {

struct EmbeddedAssets {};

const EmbeddedAssets& embedded_assets() {
  static const EmbeddedAssets assets;
  return assets;
}

shell::Result<shell::Context> build_app_context(const EmbeddedAssets&) {
  shell::Context c;
  c.product_name = "Quorel";
  c.version = "0.1.0";
  c.identifier = "com.tessaly.quorel";
  shell::WindowConfig main;
  main.label = "main";
  main.url = "index.html";
  main.title = "Quorel";
  main.inner_size = {1200, 800};
  main.min_inner_size = shell::LogicalSize{800, 600};
  main.center = true;
  c.windows.push_back(main);
  c.assets = [](std::string_view) -> std::optional<shell::Asset> {
    return shell::Asset{"text/html",
                        "<!doctype html><html><head><meta charset=\"utf-8\"><title>Quorel</title>"
                        "</head><body><div id=\"root\"></div></body></html>",
                        std::nullopt};
  };
  c.init_scripts = {std::string(shell::scripts::core()),
                    std::string(shell::scripts::global_shortcut()),
                    std::string(shell::scripts::http()), std::string(shell::scripts::opener())};
  return c;
}

}  // namespace quorel::context
