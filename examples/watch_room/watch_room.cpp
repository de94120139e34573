// watch_room: plays a live room's RTMP stream with vidlark, the way a host
// application would, and prints what it received.
//
//   watch_room [--seconds N] [--latency MS] [--snapshot FILE.png] [--delays FILE] [--mute] [--verbose]
//              [--no-replay] [--ca-file PATH] [--insecure] rtmp[s]://HOST[:PORT]/APP/STREAM
//
// Plays for N seconds (default 10; 0 plays until interrupted). A stream that
// ends is played again by itself (replay_loop: every 500 ms for 10 s, then
// waiting longer each time, for up to 5 minutes), as a client should.
// SIGUSR1 writes the snapshot at once; it is written again at the end.
// Pictures from castbay's test camera carry their capture time: the delay
// from capture to delivery is printed with the other figures.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "common/masked_address.h"
#include "common/rtmp_address.h"
#include "png_snapshot.h"
#include "replay_loop.h"
#include "result_text.h"
#include "room_watcher.h"
#include "vidlark/live_player.h"

namespace {

volatile std::sig_atomic_t interrupted = 0;
volatile std::sig_atomic_t snapshot_requested = 0;

void on_interrupt(int) { interrupted = 1; }
void on_snapshot_request(int) { snapshot_requested = 1; }

struct options {
  std::string url;
  double seconds = 10;
  int latency = 0;
  std::string snapshot;
  std::string delays;
  bool mute = false;
  bool verbose = false;
  bool replay = true;
  std::string ca_file;  // the system's trust store unless given
  bool insecure = false;
};

void usage(FILE* out) {
  std::fprintf(out,
               "usage: watch_room [--seconds N] [--latency MS] [--snapshot FILE.png] [--delays FILE] [--mute]\n"
               "                  [--verbose] [--no-replay] [--ca-file PATH] [--insecure] URL\n"
               "  URL             rtmp://HOST[:PORT]/APP/STREAM (also rtmps, rtmpt, rtmpts)\n"
               "  --seconds N     play for N seconds (default 10; 0 = until Ctrl-C)\n"
               "  --no-replay     end when the stream ends, instead of playing it again when it returns\n"
               "  --latency MS    live-edge mode: stay within about MS ms (100 to 10000) of the newest\n"
               "                  data, catching up after a stall; 0 (the default) plays at the stream's pace\n"
               "  --snapshot F    write the latest picture to F as PNG (at the end, and on SIGUSR1)\n"
               "  --delays F      write each picture's arrival and capture-to-delivery delay to F\n"
               "                  (\"ARRIVED_MS DELAY_MS\" lines, the monotonic clock in ms)\n"
               "  --mute          mute the sound (pictures follow their own timestamps)\n"
               "  --ca-file PATH  rtmps: trust the CA certificates of this PEM file instead of the\n"
               "                  system's (a private server)\n"
               "  --insecure      rtmps: do not check the server's certificate (logged)\n"
               "  --verbose       print the player's log and callbacks on stderr\n");
}

bool parse(int argc, char** argv, options& opt) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "watch_room: %s needs a value\n", name);
        return nullptr;
      }
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      usage(stdout);
      std::exit(0);
    } else if (a == "--seconds") {
      const char* v = value("--seconds");
      char* end = nullptr;
      if (!v || (opt.seconds = std::strtod(v, &end), *end != '\0') || opt.seconds < 0) {
        std::fprintf(stderr, "watch_room: --seconds needs a number of seconds >= 0\n");
        return false;
      }
    } else if (a == "--latency") {
      const char* v = value("--latency");
      char* end = nullptr;
      const long ms = v ? std::strtol(v, &end, 10) : -1;
      if (!v || *end != '\0' || !(ms == 0 || (ms >= 100 && ms <= 10000))) {
        std::fprintf(stderr, "watch_room: --latency needs 0 or a number of milliseconds from 100 to 10000\n");
        return false;
      }
      opt.latency = static_cast<int>(ms);
    } else if (a == "--snapshot") {
      const char* v = value("--snapshot");
      if (!v) return false;
      opt.snapshot = v;
    } else if (a == "--delays") {
      const char* v = value("--delays");
      if (!v) return false;
      opt.delays = v;
    } else if (a == "--mute") {
      opt.mute = true;
    } else if (a == "--verbose") {
      opt.verbose = true;
    } else if (a == "--no-replay") {
      opt.replay = false;
    } else if (a == "--insecure") {
      opt.insecure = true;
    } else if (a == "--ca-file") {
      const char* v = value("--ca-file");
      if (!v) return false;
      opt.ca_file = v;
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "watch_room: unknown option %s\n", a.c_str());
      return false;
    } else if (opt.url.empty()) {
      opt.url = a;
    } else {
      std::fprintf(stderr, "watch_room: more than one address given\n");
      return false;
    }
  }
  if (opt.url.empty()) {
    std::fprintf(stderr, "watch_room: no address given\n");
    return false;
  }
  const std::size_t host = opt.url.find("://");
  if (!lrk::is_rtmp_family(opt.url) || host + 3 >= opt.url.size()) {
    std::fprintf(stderr, "watch_room: '%s' is not an rtmp://, rtmps://, rtmpt:// or rtmpts:// address\n",
                 lrk::masked_address(opt.url).c_str());
    return false;
  }
  return true;
}

bool save_snapshot(const room_watcher& watcher, const std::string& path) {
  std::vector<unsigned char> bytes;
  int width = 0, height = 0;
  if (!watcher.latest_picture(bytes, width, height)) {
    std::fprintf(stderr, "watch_room: no picture yet, snapshot not written\n");
    return false;
  }
  const std::string error = write_png_snapshot(path, bytes, width, height);
  if (!error.empty()) {
    std::fprintf(stderr, "watch_room: snapshot: %s\n", error.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  options opt;
  if (!parse(argc, argv, opt)) {
    usage(stderr);
    return 2;
  }
  std::signal(SIGINT, on_interrupt);
  std::signal(SIGTERM, on_interrupt);
  std::signal(SIGUSR1, on_snapshot_request);

  i_live_player* player = create_vidlark();
  if (!player) {
    std::fprintf(stderr, "watch_room: cannot create the player\n");
    return 1;
  }
  // The player owns the callback from here on; free_vidlark() destroys it.
  auto* watcher = new room_watcher(opt.verbose, !opt.snapshot.empty());
  watcher->attach(player);
  player->set_callback(watcher);
  player->set_audio_muted(opt.mute);
  // The range was checked above; the player checks it again.
  if (player->set_latency_target(opt.latency) != 0)
    std::fprintf(stderr, "watch_room: the player refused a latency target of %d ms\n", opt.latency);
  if (player->set_tls_trust(opt.ca_file.empty() ? nullptr : opt.ca_file.c_str(), opt.insecure ? 0 : 1) != 0) {
    std::fprintf(stderr, "watch_room: --ca-file %s: not a readable file of PEM certificates\n",
                 opt.ca_file.c_str());
    free_vidlark(player);
    return 2;
  }

  watcher->mark_play_start();
  const int played = player->play(opt.url.c_str());
  int exit_code = 0;
  int outages = 0;
  long long offline_ms = 0;
  if (played != vidlark_play_ok) {
    std::fprintf(stderr, "watch_room: %s: %s (code %d)\n", lrk::masked_address(opt.url).c_str(),
                 play_result_text(played), played);
    exit_code = 1;
  } else {
    const auto start = std::chrono::steady_clock::now();
    replay_loop replay(*player, opt.url, [watcher] { return watcher->figures().pictures; });
    bool gave_up = false;
    while (!interrupted && !gave_up) {
      const auto now = std::chrono::steady_clock::now();
      if (opt.seconds > 0 && std::chrono::duration<double>(now - start).count() >= opt.seconds) break;
      if (!opt.replay && player->is_ended()) {
        std::fprintf(stderr, "watch_room: the stream ended\n");
        break;
      }
      switch (replay.poll(now)) {
        case replay_loop::event::ended:
          ++outages;
          std::fprintf(stderr, "watch_room: the stream ended; reconnecting\n");
          break;
        case replay_loop::event::pictures_again:
          offline_ms += replay.outage(now).count();
          std::fprintf(stderr, "watch_room: pictures again after %lld ms offline\n",
                       static_cast<long long>(replay.outage(now).count()));
          break;
        case replay_loop::event::gave_up:
          offline_ms += replay.outage(now).count();
          std::fprintf(stderr, "watch_room: gave up reconnecting after %lld ms\n",
                       static_cast<long long>(replay.outage(now).count()));
          gave_up = true;
          break;
        default:
          break;
      }
      if (snapshot_requested && !opt.snapshot.empty()) {
        snapshot_requested = 0;
        save_snapshot(*watcher, opt.snapshot);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // An outage still open at the end counts until now.
    if (replay.offline() && !gave_up) offline_ms += replay.outage(std::chrono::steady_clock::now()).count();
  }

  player_stats stats{};
  player->access_stats(&stats);
  player->stop();
  const watch_figures f = watcher->figures();

  if (played == vidlark_play_ok) {
    std::printf("pictures delivered:      %llu (%dx%d), %llu bytes\n", (unsigned long long)f.pictures,
                f.width, f.height, (unsigned long long)f.picture_bytes);
    std::printf("sound buffers delivered: %llu (%d ch, %d Hz), %llu bytes\n",
                (unsigned long long)f.sound_buffers, f.channels, f.sample_rate,
                (unsigned long long)f.sound_bytes);
    std::printf("stream bytes read:       video %llu, audio %llu; pictures decoded %llu\n",
                (unsigned long long)stats.video_bytes, (unsigned long long)stats.audio_bytes,
                (unsigned long long)stats.video_frames);
    std::printf("status codes:            ");
    if (f.status_counts.empty()) std::printf("none");
    for (const auto& [code, count] : f.status_counts) std::printf("%d (x%d) ", code, count);
    // The player reports a failed read for every read that ends, including
    // the one its own stop() aborts.
    if (f.status_counts.count(vidlark_status_read_failed))
      std::printf(" [%d: a read ended; once at stop is normal]", vidlark_status_read_failed);
    std::printf("\n");
    if (opt.latency > 0)
      std::printf("live edge (%d ms):       %d catch-ups, %d jumps, largest backlog %d ms\n", opt.latency,
                  f.catch_ups, f.jumps, f.largest_backlog_ms);
    std::printf("pictures on their own clock: %d times\n", f.own_clock_switches);
    std::printf("outages:                 %d, %lld ms offline in all\n", outages, offline_ms);
    std::printf("capture to delivery:     %s\n",
                capture_delay::describe(watcher->delay().summary()).c_str());
    if (f.first_picture_ms >= 0)
      std::printf("time to first picture:   %.0f ms\n", f.first_picture_ms);
    else
      std::printf("time to first picture:   no picture\n");
    if (!opt.snapshot.empty()) {
      if (save_snapshot(*watcher, opt.snapshot))
        std::printf("snapshot:                %s\n", opt.snapshot.c_str());
      else
        exit_code = 1;
    }
    if (!opt.delays.empty() && !watcher->delay().write_samples(opt.delays)) {
      std::fprintf(stderr, "watch_room: cannot write %s\n", opt.delays.c_str());
      exit_code = 1;
    }
    if (f.pictures == 0 && f.sound_buffers == 0) exit_code = 1;
  }

  free_vidlark(player);  // destroys the watcher
  delete player;
  return exit_code;
}
