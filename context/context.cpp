/*
 * Assembles the context handed to the shell from the configuration, the resolved capability and
 * the embedded assets, returning the first error before any of the context is filled.
 */
#include "quorel/context/context.hpp"

#include "quorel/context/capability.hpp"
#include "quorel/context/config.hpp"
#include "quorel/context/resolver.hpp"

namespace quorel::context {

shell::Result<shell::Context> build_app_context(const EmbeddedAssets& assets) {
  auto config = build_app_config();
  if (!config) return shell::err(config.error());
  auto authority = resolve_capability(api_base_url());
  if (!authority) return shell::err(authority.error());

  shell::Context c;
  c.product_name = config.value().product_name;
  c.version = config.value().version;
  c.identifier = config.value().identifier;
  c.scheme = std::string(APP_SCHEME);
  // Reads c.version, so it has to follow the assignment above.
  c.user_agent_token = std::string(USER_AGENT_PRODUCT) + "/" + c.version;
  c.windows = config.value().windows;
  // The lambda keeps a reference to the table, not a copy, so assets must outlive the returned
  // context and every copy of this callback.
  c.assets = [&assets](std::string_view path) { return resolve_asset(assets, path); };
  c.authority = command_authority(std::move(authority.value()));
  c.opener_scope = opener_scope_allows;
  c.http_scope = http_scope_allows;
  c.default_icon = default_window_icon();
  c.init_scripts = {std::string(shell::scripts::core()),
                    std::string(shell::scripts::global_shortcut()),
                    std::string(shell::scripts::http()), std::string(shell::scripts::opener())};
  return c;
}

}  // namespace quorel::context
