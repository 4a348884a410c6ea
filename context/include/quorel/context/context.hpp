// Builds the application context that the shell consumes.
#pragma once

#include "quorel/context/assets.hpp"
#include "shell/app.hpp"

namespace quorel::context {

// The embedded-asset record: the generated table of compressed web assets (assets.hpp).
const EmbeddedAssets& embedded_assets();

// Fails with a text when a built-in value does not parse (the development-server address, the
// version, a window pattern of the capability).
shell::Result<shell::Context> build_app_context(const EmbeddedAssets& assets);

}  // namespace quorel::context
