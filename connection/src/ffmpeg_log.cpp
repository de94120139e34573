#include "connection/ffmpeg_log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "common/masked_address.h"
#include "common/printf_text.h"

extern "C" {
#include <libavutil/log.h>
}

namespace lrk {
namespace {

std::mutex& log_mutex() {
  static std::mutex mutex;
  return mutex;
}

void log_to_stderr(void*, int level, const char* format, va_list args) {
  if (level > AV_LOG_WARNING) return;
  std::string line = mask_addresses_in(vprintf_text(format, args));
  if (line.empty()) return;
  if (line.back() != '\n') line += '\n';
  std::lock_guard<std::mutex> lock(log_mutex());
  std::fputs(line.c_str(), stderr);
}

// Runs when the library is unloaded (dlclose) or the process exits, so that
// FFmpeg is never left calling into unmapped code.
struct restore_default_log {
  ~restore_default_log() { av_log_set_callback(av_log_default_callback); }
} restore_on_unload;

}  // namespace

void install_ffmpeg_log() { av_log_set_callback(log_to_stderr); }

}  // namespace lrk
