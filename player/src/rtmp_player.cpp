/*
 * Host-facing player that makes a fresh playback for each play() and passes stop, queries and
 * settings on to it or to the shared state its worker threads read. Each play() also gets new
 * counters and a new sound gate, so a worker that outlived an earlier playback's join only ever
 * touches its own objects. A playback must be stopped (or abandoned) before the next play() is
 * accepted.
 */
#include "rtmp_player.h"

#include "connection/ffmpeg_log.h"
#include "live_edge.h"

rtmp_player::rtmp_player(lrk::thread_launcher launch)
    : shared_(std::make_shared<player_shared>(std::move(launch))),
      counters_(std::make_shared<playback_counters>()) {
  lrk::install_ffmpeg_log();
}

rtmp_player::~rtmp_player() {
  // A host that destroys a playing player: let the threads end by themselves
  // without calling anyone.
  if (playback_ && !playback_->stopped()) playback_->abandon();
}

void rtmp_player::set_callback(i_live_player_callback* callback) { shared_->host.set(callback); }

int rtmp_player::play(const char* url) {
  // A playback whose stopped flag is still unset refuses a new one with the connect-failed result,
  // whether or not it ever connected.
  if (playback_ && !playback_->stopped()) return vidlark_play_connect_failed;
  // A null url replays the address of the last play().
  if (url) url_ = url;
  counters_ = std::make_shared<playback_counters>();
  auto gate = std::make_shared<sound_gate>();
  gate_.store(gate);
  playback_ = std::make_shared<playback>(shared_, counters_, std::move(gate), url_);
  return playback_->open();
}

int rtmp_player::stop() {
  if (!playback_ || playback_->stopped()) return 0;
  playback_->stop();
  return 0;
}

int rtmp_player::is_ended() { return playback_ && playback_->ended() ? 1 : 0; }

// fetch_sub returns the value before the decrement, so subtracting one reports the count left:
// three outstanding buffers give 2. The gate is loaded atomically because play() may swap it at
// the same time.
int rtmp_player::audio_buffer_done(std::uint32_t) { return gate_.load()->outstanding.fetch_sub(1) - 1; }

void rtmp_player::access_stats(player_stats* stats) {
  if (!stats) return;
  std::lock_guard<std::mutex> lock(counters_->mutex);
  if (stats->write) {
    counters_->video_bytes = stats->video_bytes;
    counters_->audio_bytes = stats->audio_bytes;
    counters_->video_frames = stats->video_frames;
  } else {
    stats->video_bytes = counters_->video_bytes;
    stats->audio_bytes = counters_->audio_bytes;
    stats->video_frames = counters_->video_frames;
  }
}

bool rtmp_player::set_audio_muted(bool muted) {
  shared_->audio_muted = muted;
  return muted;
}

int rtmp_player::set_latency_target(int milliseconds) {
  // A rejected value leaves the current target unchanged.
  if (!live_edge_limits::accepts(milliseconds)) return -1;
  shared_->latency_target = milliseconds;
  return 0;
}

int rtmp_player::set_tls_trust(const char* ca_file, int verify) {
  return shared_->tls_trust.set(ca_file, verify);
}

void rtmp_player::release_callback() { shared_->host.release_owned(); }
