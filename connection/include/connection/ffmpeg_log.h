// Routes FFmpeg's own log (warnings and worse) to standard error, one line
// per message, serialised across threads by a process-wide lock, with every
// address in it masked (common/masked_address.h): FFmpeg names the
// addresses it opens.
#pragma once

namespace lrk {

// Installs the route; both libraries install it, every new player and
// capture manager again. Unloading a library restores FFmpeg's default log
// callback.
void install_ffmpeg_log();

}  // namespace lrk
