// host_room: hosts a live room with castbay, the way a host application
// would: captures a camera and a microphone (the built-in test devices
// unless others are named), publishes them to an RTMP address, and prints
// what was captured and written. Or runs a local preview.
//
//   host_room --list
//   host_room [OPTIONS] rtmp[s]://HOST[:PORT]/APP/STREAM
//   host_room --preview [OPTIONS]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "castbay/live_av_capture.h"
#include "common/masked_address.h"
#include "common/wide_text.h"
#include "png_snapshot.h"
#include "result_text.h"
#include "room_host.h"
#include "time_strip/time_strip.h"

namespace {

// Set only by on_interrupt from SIGINT or SIGTERM and polled by main's loop every 50 ms; a
// volatile std::sig_atomic_t is the type a signal handler may write.
volatile std::sig_atomic_t interrupted = 0;
void on_interrupt(int) { interrupted = 1; }

// Defaults match the usage text. A -1 in quality, reconnect_seconds or mute_after means the option
// was not given, so main leaves that library setting untouched or never mutes.
struct options {
  bool list = false;
  bool preview = false;
  std::string url;
  // With --video none or --audio none the path keeps its default and only with_video or with_audio
  // turns false.
  std::wstring video = castbay_test_camera_path;
  std::wstring audio = castbay_test_microphone_path;
  bool with_video = true;
  bool with_audio = true;
  int width = 640, height = 480, fps = 30;
  int rate = 44100, channels = 2, bits = 16, audio_bit_rate = 64000;
  double quality = -1;  // the library's own default unless given
  double seconds = 10;
  std::string snapshot;
  bool verbose = false;
  bool low_latency = false;
  int reconnect_seconds = -1;  // the library's own default unless given
  double mute_after = -1;      // seconds into the room; never unless given
  std::string ca_file;         // the system's trust store unless given
  bool insecure = false;
  bool fixed_rate = false;
};

// Goes to stdout for --help and to stderr after a parse error; the two %ls fill in the built-in
// test device paths.
void usage(FILE* out) {
  std::fprintf(out,
      "usage: host_room --list\n"
      "       host_room [OPTIONS] rtmp[s]://HOST[:PORT]/APP/STREAM   host a room\n"
      "       host_room --preview [OPTIONS]                     capture without publishing\n"
      "  --video PATH       camera device path from --list, or 'none' (default: the built-in\n"
      "                     test-pattern camera, %ls)\n"
      "  --audio PATH       microphone device path from --list, or 'none' (default: the\n"
      "                     built-in test-tone microphone, %ls)\n"
      "  --size WxH         requested picture size (default 640x480)\n"
      "  --fps N            requested frame rate (default 30)\n"
      "  --rate HZ          sample rate (default 44100)\n"
      "  --channels N       1 or 2 (default 2)\n"
      "  --bits N           16 or 8 (default 16)\n"
      "  --audio-bitrate B  AAC bit rate in bit/s (default 64000)\n"
      "  --quality L        video quality level, 10 to 400 (40 = 1 bit per pixel; default 32)\n"
      "  --seconds N        run for N seconds (default 10; 0 = until Ctrl-C)\n"
      "  --snapshot F.png   write the last captured frame to F, upright\n"
      "  --low-latency      encoder and connection tuned for the least delay\n"
      "  --reconnect N      after an outage, try to reach the server again for up to N\n"
      "                     seconds (default 300; 0 = report the outage and stop publishing)\n"
      "  --mute-after N     switch the microphone off N seconds into the room, as a mute\n"
      "                     button does (enable_audio(false)); the pictures go on\n"
      "  --ca-file PATH     rtmps: trust the CA certificates of this PEM file instead of\n"
      "                     the system's (a private server)\n"
      "  --insecure         rtmps: do not check the server's certificate (logged)\n"
      "  --fixed-rate       keep the video bit rate when the link is slower than the room\n"
      "                     (pictures are still dropped to keep the delay bounded)\n"
      "  --verbose          also print one line per packet written and per change of bit rate\n",
      castbay_test_camera_path, castbay_test_microphone_path);
}

// Accepts only text that strtod consumes to its end: "12" gives 12, while "12abc" fails because
// end stops at 'a', and "" fails because end never moves.
bool number(const char* text, double* value) {
  char* end = nullptr;
  *value = std::strtod(text, &end);
  return end != text && *end == '\0';
}

// Needs a whole value no smaller than least: "30" passes, "2.5" fails because 2.5 differs from its
// int 2, and "0" fails when least is 1.
bool whole(const char* text, int* value, int least) {
  double v = 0;
  if (!number(text, &v) || v != static_cast<int>(v) || v < least) return false;
  *value = static_cast<int>(v);
  return true;
}

// Walks argv once, filling opt; on any error it prints the reason and returns false, and main then
// prints usage and exits with 2. --help exits at once with 0.
bool parse(int argc, char** argv, options& opt) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char* v = nullptr;
    // Takes the argument after the option by advancing i, so the loop does not read it again as an
    // option or an address; fails when the option is the last argument.
    auto needs_value = [&] {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "host_room: %s needs a value\n", a.c_str());
        return false;
      }
      v = argv[++i];
      return true;
    };
    // Only called after needs_value has set v, so the rejected text can be quoted.
    auto bad = [&](const char* what) {
      std::fprintf(stderr, "host_room: %s needs %s, not '%s'\n", a.c_str(), what, v);
      return false;
    };
    if (a == "--help" || a == "-h") {
      usage(stdout);
      std::exit(0);
    } else if (a == "--list") {
      opt.list = true;
    } else if (a == "--preview") {
      opt.preview = true;
    } else if (a == "--verbose") {
      opt.verbose = true;
    } else if (a == "--low-latency") {
      opt.low_latency = true;
    } else if (a == "--fixed-rate") {
      opt.fixed_rate = true;
    } else if (a == "--insecure") {
      opt.insecure = true;
    } else if (a == "--ca-file") {
      if (!needs_value()) return false;
      opt.ca_file = v;
    } else if (a == "--reconnect") {
      if (!needs_value()) return false;
      if (!whole(v, &opt.reconnect_seconds, 0)) return bad("a whole number of seconds >= 0");
    } else if (a == "--video" || a == "--audio") {
      if (!needs_value()) return false;
      const bool none = std::strcmp(v, "none") == 0;
      (a == "--video" ? opt.with_video : opt.with_audio) = !none;
      if (!none) (a == "--video" ? opt.video : opt.audio) = lrk::wide_from_utf8(v);
    } else if (a == "--size") {
      if (!needs_value()) return false;
      // "640x480" fills both fields; "640" gives one field and "0x480" fails the size check,
      // either way ending in bad().
      if (std::sscanf(v, "%dx%d", &opt.width, &opt.height) != 2 || opt.width <= 0 || opt.height <= 0)
        return bad("a size such as 640x480");
    } else if (a == "--fps" || a == "--rate" || a == "--channels" || a == "--bits" ||
               a == "--audio-bitrate") {
      if (!needs_value()) return false;
      // Picks the field by option name; anything reaching the last arm is --audio-bitrate.
      int* target = a == "--fps" ? &opt.fps : a == "--rate" ? &opt.rate : a == "--channels" ? &opt.channels
                  : a == "--bits" ? &opt.bits : &opt.audio_bit_rate;
      if (!whole(v, target, 1)) return bad("a positive whole number");
    } else if (a == "--quality" || a == "--seconds" || a == "--mute-after") {
      if (!needs_value()) return false;
      double* target = a == "--quality" ? &opt.quality : a == "--seconds" ? &opt.seconds : &opt.mute_after;
      // Zero is allowed: --seconds 0 runs until Ctrl-C and --mute-after 0 mutes on the first pass
      // of the loop.
      if (!number(v, target) || *target < 0) return bad("a number >= 0");
    } else if (a == "--snapshot") {
      if (!needs_value()) return false;
      opt.snapshot = v;
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "host_room: unknown option %s\n", a.c_str());
      return false;
    } else if (opt.url.empty()) {
      opt.url = a;
    } else {
      std::fprintf(stderr, "host_room: more than one address given\n");
      return false;
    }
  }
  // --list skips the checks below, so an address or 'none' given with it is accepted and ignored.
  if (opt.list) return true;
  if (!opt.with_video && !opt.with_audio) {
    std::fprintf(stderr, "host_room: --video none and --audio none leave nothing to capture\n");
    return false;
  }
  // Valid only as preview without address or address without preview; --preview with an address,
  // or neither, is refused with the matching message.
  if (opt.preview != opt.url.empty()) {
    std::fprintf(stderr, opt.preview ? "host_room: a preview publishes nowhere; drop the address\n"
                                     : "host_room: no address given\n");
    return false;
  }
  return true;
}

// Lists cameras (audio 0) and then microphones (audio 1); a failed listing is reported but
// whatever devices holds is still printed, and the result is 1 if either listing failed.
int list_devices(i_live_av_capture& manager) {
  int failures = 0;
  for (int audio = 0; audio <= 1; ++audio) {
    capture_device_list devices;
    const int result = manager.list_devices(audio, &devices);
    std::printf("%s:\n", audio ? "microphones" : "cameras");
    if (result < 0) {
      std::printf("  (cannot be listed: code %d)\n", result);
      ++failures;
    }
    for (const auto& [name, path] : devices)
      std::printf("  %-40s %s\n", lrk::utf8_from_wide(name).c_str(), lrk::utf8_from_wide(path).c_str());
  }
  return failures ? 1 : 0;
}

// The table's text, with where to look for a device path that names none.
std::string room_error(int code) {
  // Only the two device-open failures get the --list hint, since a wrong device path is the usual
  // cause.
  const bool device_path = code == castbay_room_video_open_failed || code == castbay_room_audio_open_failed;
  return std::string(room_result_text(code)) + (device_path ? " (see --list for the device paths)" : "");
}

// Works only when the host was built to keep frames, that is when --snapshot was given; otherwise
// latest_frame finds nothing and this reports that no frame was captured.
bool save_snapshot(const room_host& host, const std::string& path) {
  std::vector<unsigned char> bytes;
  int width = 0, height = 0, bits = 0;
  if (!host.latest_frame(bytes, width, height, bits)) {
    std::fprintf(stderr, "host_room: no frame was captured, snapshot not written\n");
    return false;
  }
  // A 24-bit frame is taken as BGR stored bottom row first; every other depth is taken as YUY2.
  const picture_layout layout = bits == 24 ? picture_layout::bgr24_bottom_up : picture_layout::yuy2;
  const std::string error = write_png_snapshot(path, bytes, width, height, layout);
  if (!error.empty()) {
    std::fprintf(stderr, "host_room: snapshot: %s\n", error.c_str());
    return false;
  }
  return true;
}

// gave_up takes precedence over offline_now, so a room that stopped reconnecting never reads as
// merely still offline.
void print_outages(const outage_tally::figures& o) {
  std::printf("outages:                 %d, %lld ms offline in all, %llu pictures dropped while offline%s\n",
              o.outages, static_cast<long long>(o.offline.count()),
              static_cast<unsigned long long>(o.pictures_dropped),
              o.gave_up ? " (gave up reconnecting)" : o.offline_now ? " (still offline)" : "");
}

// Bit rates are divided by 1000 with integer truncation: 1499999 bit/s prints as 1499 kbit/s.
void print_link(const link_tally::figures& l) {
  std::printf("congestion:              %d episodes, %lld pictures dropped, bit rate at least %d kbit/s "
              "(the host's %d), queue at most %d ms\n",
              l.episodes, l.dropped_pictures, l.lowest_bit_rate / 1000, l.host_bit_rate / 1000,
              l.longest_queue_ms);
}

// A preview writes nothing to a server, so only the captured counts are printed when published is
// false.
void print_figures(const host_figures& f, const capture_stats& stats, bool published) {
  std::printf("video frames captured:   %llu (%dx%d, %d bit), %llu bytes\n",
              (unsigned long long)f.video_frames, f.width, f.height, f.bits_per_pixel,
              (unsigned long long)f.video_bytes);
  std::printf("sound buffers captured:  %llu (%d ch, %d Hz, %d bit), %llu bytes\n",
              (unsigned long long)f.audio_buffers, f.channels, f.sample_rate, f.bits_per_sample,
              (unsigned long long)f.audio_bytes);
  if (!published) return;
  std::printf("written to the server:   %llu video packets, %llu video bytes, %llu audio bytes\n",
              (unsigned long long)stats.video_frames, (unsigned long long)stats.video_bytes,
              (unsigned long long)stats.audio_bytes);
  std::printf("packets refused:         %llu video, %llu audio\n",
              (unsigned long long)f.refused_video, (unsigned long long)f.refused_audio);
}

}  // namespace

// Exits with 2 for a bad command line or an unusable CA file, 1 when listing, preview, hosting or
// capture failed, and 0 otherwise.
int main(int argc, char** argv) {
  options opt;
  if (!parse(argc, argv, opt)) {
    usage(stderr);
    return 2;
  }
  // Ctrl-C or a termination request only sets the flag, so the loop ends and the figures are still
  // printed.
  std::signal(SIGINT, on_interrupt);
  std::signal(SIGTERM, on_interrupt);

  i_live_av_capture* manager = create_cap_manager();
  // The manager owns the callback from here on; free_cap_manager() destroys it.
  auto* host = new room_host(opt.verbose, !opt.snapshot.empty());
  // The host copies each frame only when a snapshot was asked for; from here the manager hands it
  // formats, frames, log lines and statuses.
  manager->set_callback(host);

  int exit_code = 0;
  if (opt.list) {
    exit_code = list_devices(*manager);
  } else {
    // The paths are set even for a stream turned off with 'none'; only its parameters are skipped
    // below.
    manager->set_device_names(opt.video, opt.audio);
    if (opt.with_video) manager->set_video_param(opt.width, opt.height, opt.fps);
    if (opt.with_audio) manager->set_audio_param(opt.rate, opt.bits, opt.channels, opt.audio_bit_rate);
    // Only a given --quality is passed on; the -1 default leaves the library's own level.
    if (opt.quality >= 0) manager->set_video_quality(static_cast<float>(opt.quality));
    manager->set_low_latency(opt.low_latency);
    // Adaptive bit rate is on unless --fixed-rate was given.
    manager->set_adaptive_bitrate(opt.fixed_rate ? 0 : 1);
    // Only a given --reconnect is passed; 0 means report the outage and stop publishing.
    if (opt.reconnect_seconds >= 0) manager->set_reconnect(opt.reconnect_seconds);
    // A null file asks for the system's trust store; the second argument is 0 for --insecure,
    // which skips the certificate check.
    const char* ca_file = opt.ca_file.empty() ? nullptr : opt.ca_file.c_str();
    if (manager->set_tls_trust(ca_file, opt.insecure ? 0 : 1) != 0) {
      std::fprintf(stderr, "host_room: --ca-file %s: not a readable file of PEM certificates\n",
                   opt.ca_file.c_str());
      free_cap_manager(manager);
      return 2;
    }

    bool running = true;
    // preview() returns no result, so a failure is known only from the log line that room_host
    // watches for.
    if (opt.preview) {
      manager->preview();
      if (host->preview_failed()) {
        std::fprintf(stderr, "host_room: the preview could not start (see the messages above)\n");
        running = false;
        exit_code = 1;
      }
    } else {
      // Anything other than castbay_room_ok is reported with the address masked by
      // lrk::masked_address, and nothing runs.
      const int hosted = manager->host_room(opt.url.c_str());
      if (hosted != castbay_room_ok) {
        std::fprintf(stderr, "host_room: %s: %s (code %d)\n", lrk::masked_address(opt.url).c_str(),
                     room_error(hosted).c_str(), hosted);
        running = false;
        exit_code = 1;
      }
    }
    if (running) {
      const auto start = std::chrono::steady_clock::now();
      const auto since_start = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start); };
      bool muted = false;
      // Runs until interrupted or, with --seconds above 0, until that many seconds pass; each pass
      // sleeps 50 ms, so stopping and muting happen within about 50 ms of their time.
      while (!interrupted && (opt.seconds == 0 || since_start().count() < opt.seconds)) {
        // Mutes once: muted stops a repeat, and a mute_after of -1 never passes the check.
        if (!muted && opt.mute_after >= 0 && since_start().count() >= opt.mute_after) {
          manager->enable_audio(false);
          muted = true;
          // On the clock of the test camera's strip, so that a watcher's
          // delays can be split at the switch.
          std::printf("microphone off:          at %u ms on the capture clock\n", time_strip::clock_ms());
          std::fflush(stdout);
        }
        // The size field tells the library how large the caller's struct is; the figures join the
        // tally only when the read returns 0.
        castbay_link_stats link{};
        link.size = sizeof link;
        if (manager->read_link_stats(&link) == 0) host->sample_link(link);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    // The written counts are read while the room is still up, and only then is the room or preview
    // ended.
    capture_stats stats{};
    manager->access_stats(&stats);
    manager->unhost_room();

    // Taken after unhost_room, so they include every frame and buffer delivered before the end.
    const host_figures f = host->figures();
    // Nothing is printed or checked when the preview or room never started; exit_code is already 1
    // then.
    if (running) {
      print_figures(f, stats, !opt.preview);
      if (!opt.preview) {
        print_outages(host->outages());
        print_link(host->link());
      }
      // A stream that was asked for but delivered nothing makes the run a failure even though the
      // room ran.
      if (opt.with_video && f.video_frames == 0) {
        std::fprintf(stderr, "host_room: no video frame was captured\n");
        exit_code = 1;
      }
      if (opt.with_audio && f.audio_buffers == 0) {
        std::fprintf(stderr, "host_room: no sound buffer was captured\n");
        exit_code = 1;
      }
      // A snapshot that cannot be written also turns the exit code to 1.
      if (!opt.snapshot.empty()) {
        if (save_snapshot(*host, opt.snapshot)) std::printf("snapshot:                %s\n", opt.snapshot.c_str());
        else exit_code = 1;
      }
    }
  }
  free_cap_manager(manager);  // destroys the host callback
  delete manager;
  return exit_code;
}
