// Builds the application context that the shell consumes.
#pragma once

#include "shell/app.hpp"

namespace quorel::context {

// The embedded-asset record: the generated table of compressed web assets.
struct EmbeddedAssets;
const EmbeddedAssets& embedded_assets();

// Fails with a text when a built-in value does not parse.
shell::Result<shell::Context> build_app_context(const EmbeddedAssets& assets);

}  // namespace quorel::context
