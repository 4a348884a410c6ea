// The audio-capture probe: whether the system's sound service answers for its default capture
// source. It does not read any privacy setting; any thread.
#pragma once

#include <chrono>

namespace platform {

// True when the sound server answers with its default source (an empty or missing one
// included), false when it cannot be reached or does not answer within the timeout. The
// server connection, once made, is kept for later probes.
bool probe_default_audio_source(std::chrono::milliseconds timeout);

}  // namespace platform
