/*
 * Provides build_gtk as a stub that returns an error.
 */
#include "shell/app.hpp"

namespace shell {

Result<std::unique_ptr<App>> build_gtk(Settings, Context) { return err("not built yet"); }

}  // namespace shell
