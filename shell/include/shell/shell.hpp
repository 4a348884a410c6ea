#pragma once

#include "shell/app.hpp"
#include "shell/channel.hpp"
#include "shell/hotkey.hpp"
#include "shell/result.hpp"
#include "shell/types.hpp"
#include "shell/window.hpp"
