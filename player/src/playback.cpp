#include "playback.h"

#include <algorithm>
#include <ctime>
#include <thread>

#include "common/masked_address.h"
#include "connection/certificate_check.h"
#include "stream_address.h"
#include "stream_discovery.h"

playback::playback(std::shared_ptr<player_shared> shared,
                   std::shared_ptr<playback_counters> counters, std::shared_ptr<sound_gate> gate,
                   std::string url)
    : shared_(std::move(shared)),
      counters_(std::move(counters)),
      gate_(std::move(gate)),
      url_(std::move(url)) {}

playback::~playback() {
  // Closing the input may still consult the interrupt callback: make it
  // abort at once and stay silent.
  abandoned_ = true;
  stopped_ = true;
  closing_ = true;
}

// ---------------------------------------------------------------- connection

int playback::open() {
  const host_callback& host = shared_->host;
  host.log("is opening rtmp player...");
  live_edge_start_ = shared_->latency_target.load() > 0;
  video_format_sent_ = false;
  audio_format_sent_ = false;

  // The address is checked before anything is opened: FFmpeg would read
  // files and speak HTTP as readily as RTMP.
  const stream_address address = check_stream_address(url_.c_str());
  if (!address.allowed) {
    host.log("is connecting to stream!");
    return connect_failed(AVERROR(EPROTONOSUPPORT));
  }
  const AVInputFormat* flv = av_find_input_format("flv");
  AVFormatContext* ctx = avformat_alloc_context();
  if (!ctx) return connect_failed(AVERROR(ENOMEM));
  // The "timeout" option would make FFmpeg's rtmp client listen as a server,
  // and an I/O time-out (rw_timeout) would stay on the connection and end a
  // stalled read before the 7-second rule below: the interrupt callback
  // bounds connecting and probing instead (no byte for 5 s).
  lrk::av_dictionary options;
  options.set("probesize", "40240000");
  options.set("analyzeduration", "5000000");
  // Whatever the RTMP client opens underneath stays within its own family.
  options.set("protocol_whitelist", address.protocol_whitelist.c_str());
  const lrk::tls_trust trust = shared_->tls_trust.get();
  lrk::add_tls_options(options, trust, address.url);

  host.log("is connecting to stream!");
  const bool over_tls = lrk::runs_over_tls(address.url);
  if (over_tls && !trust.verify)
    host.log_format(lrk::tls_unchecked_line, lrk::masked_address(address.url).c_str());
  ctx->interrupt_callback.callback = &playback::interrupt_cb;
  ctx->interrupt_callback.opaque = this;
  opening_ctx_ = ctx;
  watched_pos_ = -1;
  last_progress_ = std::chrono::steady_clock::now();
  watching_connection_ = true;

  int r = avformat_open_input(&ctx, address.url.c_str(), flv, options.get());
  if (r < 0) {
    // FFmpeg has freed the context.
    opening_ctx_ = nullptr;
    // FFmpeg's TLS layer fails a check with an I/O error and no reason.
    const std::string refusal = over_tls && trust.verify && r == AVERROR(EIO) && !connect_timed_out_
                                    ? certificate_refusal(address.url, trust)
                                    : "";
    watching_connection_ = false;
    const int failed = connect_failed(connect_timed_out_ ? AVERROR(ETIMEDOUT) : r);
    if (!refusal.empty())
      host.log_format(lrk::tls_refused_line, refusal.c_str(),
                      lrk::masked_address(address.url).c_str());
    return failed;
  }
  format_ctx_.reset(ctx);
  state_ = connected;
  host.log("stream connected!");

  r = live_edge_start_ ? probe_live_edge(ctx) : avformat_find_stream_info(ctx, nullptr);
  watching_connection_ = false;
  opening_ctx_ = nullptr;
  if (r < 0) {
    host.log("detect stream info failed!", r);
    ended_ = true;
    return vidlark_play_no_stream_info;
  }
  state_ = probed;
  if (ctx->nb_streams == 0) {
    host.log("stream connected, but no stream info found!", r);
    ended_ = true;
    return vidlark_play_no_streams;
  }

  stopped_ = false;
  ended_ = false;
  has_audio_ = false;
  std::shared_ptr<playback> self = shared_from_this();
  poll_thread_ = worker_thread::start(shared_->launch, [self] { self->poll_loop(); });
  if (poll_thread_)
    play_thread_ = worker_thread::start(shared_->launch, [self] { self->play_loop(); });
  if (!play_thread_) return no_threads();
  host.log("rtmp reciever start!");
  state_ = running;
  return vidlark_play_ok;
}

std::string playback::certificate_refusal(const std::string& url, const lrk::tls_trust& trust) {
  // Within what is left of the connection's bound (no answer for 5 s since
  // it began), or until stop().
  const AVIOInterruptCB interrupt{&playback::interrupt_cb, this};
  return lrk::certificate_problem(url, trust, interrupt);
}

int playback::connect_failed(int result) {
  const host_callback& host = shared_->host;
  if (result == AVERROR(ETIMEDOUT))
    host.log("connect to stream timeout!", result);
  else
    host.log("connect to stream failed!, ret = %d", result);
  ended_ = true;
  return vidlark_play_connect_failed;
}

int playback::no_threads() {
  // The system gave no thread: a poll thread already reading is stopped and
  // the connection closed, so nothing is left running. The host hears
  // nothing more of a playback that play() reports failed, and the read in
  // progress is aborted at once.
  shared_->host.log("cannot start the playback threads!");
  abandoned_ = true;
  closing_ = true;
  stopped_ = true;
  ended_ = true;
  wake_workers();
  if (join_poll_thread()) close_input();
  return vidlark_play_no_thread;
}

int playback::probe_live_edge(AVFormatContext* ctx) {
  // FFmpeg's RTMP client makes up an FLV header announcing sound and
  // pictures whatever the server sends, and FFmpeg's probe waits for an
  // announced stream that never comes (5 s for a room without sound) and
  // for a decodable picture (a whole GOP). Here the probe ends with the
  // first packet: the server sends each stream's header before it, so the
  // streams that exist are known by then, and one that shows up later is
  // found by the discovery. The packet is handed to the poll thread.
  lrk::av_packet_ptr packet = lrk::make_packet();
  if (!packet) return AVERROR(ENOMEM);
  const auto give_up = std::chrono::steady_clock::now() + connect_idle_timeout;
  for (;;) {
    const int r = av_read_frame(ctx, packet.get());
    if (r == AVERROR(EAGAIN)) {
      // A demuxer with nothing yet reads no byte, so the idle bound of
      // the interrupt callback does not see this wait.
      if (std::chrono::steady_clock::now() > give_up) return AVERROR(ETIMEDOUT);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    if (r < 0) return r;
    if (packet->data) break;
    av_packet_unref(packet.get());
  }
  probed_packet_ = std::move(packet);
  return 0;
}

int playback::interrupt_cb(void* opaque) { return static_cast<playback*>(opaque)->check_interrupt(); }

int playback::check_interrupt() {
  // Closing writes to the server (RTMP's deleteStream) and must not wait on
  // one that stopped reading, whatever state the playback reached.
  if (closing_.load()) return 1;
  if (state_.load() != running) return watching_connection_.load() && connection_idle() ? 1 : 0;

  const int64_t waited = static_cast<int64_t>(std::time(nullptr)) - read_start_.load();
  if (waited < 0 || waited < read_timeout_s) return stopped_.load() ? 1 : 0;
  to_host([](const host_callback& h) { h.log("av_read_cb called, reading frame will interrupt!"); });
  interrupted_ = true;
  return 1;
}

bool playback::connection_idle() {
  // Before the I/O context exists (TCP connect, RTMP handshake) any wait
  // counts from the start; afterwards every byte read restarts the count.
  const int64_t pos = opening_ctx_ && opening_ctx_->pb ? opening_ctx_->pb->pos : -1;
  const auto now = std::chrono::steady_clock::now();
  if (pos != watched_pos_) {
    watched_pos_ = pos;
    last_progress_ = now;
    return false;
  }
  if (now - last_progress_ < connect_idle_timeout) return false;
  connect_timed_out_ = true;
  return true;
}

// ---------------------------------------------------------------- poll thread

void playback::poll_loop() {
  lrk::av_packet_ptr packet = lrk::make_packet();
  if (!packet) {
    ended_ = true;
    wake_workers();
    return;
  }
  while (!stopped_.load()) {
    read_start_ = static_cast<int64_t>(std::time(nullptr));
    int r = 0;
    if (probed_packet_) {
      av_packet_move_ref(packet.get(), probed_packet_.get());
      probed_packet_.reset();
    } else {
      r = av_read_frame(format_ctx_.get(), packet.get());
    }
    const bool failed = r < 0 && r != AVERROR(EAGAIN);
    if (failed) {
      to_host([](const host_callback& h) { h.status(vidlark_status_read_failed); });
    } else if (r >= 0 && !interrupted_.load() && packet->data) {
      last_pts_ = static_cast<int32_t>(static_cast<uint32_t>(packet->pts));
      const discovery_result found = discover_streams(
          *format_ctx_, streams_,
          [this](const char* text, int arg) { to_host([&](const host_callback& h) { h.log(text, arg); }); },
          live_edge_start_);
      if (found.audio_opened) has_audio_ = true;
      route_packet(*packet);
    }
    av_packet_unref(packet.get());

    if ((failed && !stopped_.load()) || interrupted_.load()) {
      ended_ = true;
      wake_workers();
      return;
    }
    // A demuxer without data yet: do not spin on the CPU.
    if (r == AVERROR(EAGAIN)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void playback::route_packet(const AVPacket& packet) {
  const auto it = std::find_if(streams_.begin(), streams_.end(), [&](const auto& s) {
    return s->stream()->index == packet.stream_index;
  });
  if (it == streams_.end()) return;
  {
    std::lock_guard<std::mutex> lock(counters_->mutex);
    ((*it)->is_video() ? counters_->video_bytes : counters_->audio_bytes) += packet.size;
  }
  (*it)->handle_packet(*this, packet);
}

bool playback::lock_cache_for_poll(std::unique_lock<std::mutex>& lock) {
  // The play thread holds the lock while the host handles a frame; a host
  // that blocks must not keep the poll thread from seeing stop().
  lock = std::unique_lock<std::mutex>(cache_mutex_, std::try_to_lock);
  while (!lock.owns_lock()) {
    if (stopped_.load()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    lock.try_lock();
  }
  return true;
}

int64_t playback::place_on_time_line(time_line::stream_kind stream, int64_t pts_ms) {
  const live_edge_limits limits = live_edge_limits::for_target(shared_->latency_target.load());
  const int64_t placed = time_line_.map(stream, pts_ms, limits.jump_ms);
  // Each stream's frames come in the order of their times: the last one is
  // its newest, also after a publisher restarted from zero.
  (stream == time_line::video ? newest_picture_ : newest_sound_) = placed;
  return placed;
}

frame_cache::full_policy playback::cache_policy() const {
  return shared_->latency_target.load() > 0 ? frame_cache::drop_oldest : frame_cache::drop_newest;
}

void playback::picture_decoded(lrk::av_frame_ptr picture) {
  picture->pts = place_on_time_line(time_line::video, picture->pts);
  picture_interval_.observe(picture->pts);
  picture_interval_ms_ = picture_interval_.ms();
  const bool first = !video_format_sent_.load();
  if (first) {
    to_host([&](const host_callback& h) { h.video_format(picture->width, picture->height); });
    video_format_sent_ = true;
  }
  std::unique_lock<std::mutex> lock;
  if (!lock_cache_for_poll(lock)) return;
  if (first) announced_picture_.change_to(picture->width, picture->height);
  cache_.add_picture(std::move(picture), cache_policy());
  std::lock_guard<std::mutex> counters_lock(counters_->mutex);
  ++counters_->video_frames;
}

void playback::sound_decoded(std::vector<lrk::av_frame_ptr> frames) {
  for (auto& frame : frames)
    if (frame->pts != AV_NOPTS_VALUE) frame->pts = place_on_time_line(time_line::audio, frame->pts);
  const AVFrame& head = *frames.front();
  const bool first = !audio_format_sent_.load();
  if (first) {
    to_host([&](const host_callback& h) { h.audio_format(head.ch_layout.nb_channels, head.sample_rate); });
    audio_format_sent_ = true;
  }
  std::unique_lock<std::mutex> lock;
  if (!lock_cache_for_poll(lock)) return;
  if (first) announced_sound_.change_to(head.ch_layout.nb_channels, head.sample_rate);
  const frame_cache::full_policy policy = cache_policy();
  for (auto& frame : frames) cache_.add_sound(std::move(frame), policy);
}

// ---------------------------------------------------------------- play thread

void playback::play_loop() {
  gate_->outstanding = 0;
  while (!stopped_.load() && !ended_.load()) {
    // Nothing is delivered before a packet one second into the stream was
    // read, unless the playback started at the live edge.
    if (live_edge_start_ || last_pts_.load() >= 1000) {
      pass_conditions conditions;
      conditions.has_audio = has_audio_.load();
      conditions.muted = shared_->audio_muted.load();
      conditions.now = std::chrono::steady_clock::now();
      conditions.limits = live_edge_limits::for_target(shared_->latency_target.load());
      conditions.picture_interval_ms = picture_interval_ms_.load();
      std::lock_guard<std::mutex> lock(cache_mutex_);
      for (auto [newest, to] : {std::pair{&newest_sound_, &conditions.newest_sound},
                                std::pair{&newest_picture_, &conditions.newest_picture}})
        if (const int64_t t = newest->load(); t != INT64_MIN) *to = t;
      pacer_.run_pass(cache_, conditions, gate_->outstanding, *this);
    }
    wait_pass();
  }
}

void playback::wait_pass() {
  std::unique_lock<std::mutex> lock(wake_mutex_);
  const std::chrono::microseconds pause = play_pass_interval(picture_interval_ms_.load());
  wake_cv_.wait_for(lock, pause, [this] { return stopped_.load() || ended_.load(); });
}

void playback::wake_workers() {
  { std::lock_guard<std::mutex> lock(wake_mutex_); }
  wake_cv_.notify_all();
}

void playback::deliver_sound(const AVFrame& frame) {
  const int channels = frame.ch_layout.nb_channels;
  if (announced_sound_.change_to(channels, frame.sample_rate))
    to_host([&](const host_callback& h) { h.audio_format(channels, frame.sample_rate); });
  const int size = frame.nb_samples * channels * 2;
  to_host([&](const host_callback& h) { h.audio_frame(frame.data[0], size); });
}

void playback::deliver_picture(const AVFrame& frame) {
  // A stream that changes its picture size is announced again before the
  // first picture of the new size reaches the host.
  if (announced_picture_.change_to(frame.width, frame.height))
    to_host([&](const host_callback& h) { h.video_format(frame.width, frame.height); });
  const int size = frame.width * frame.height * 3;
  to_host([&](const host_callback& h) { h.video_frame(frame.data[0], size); });
}

void playback::report(const char* text, int backlog_ms) {
  to_host([&](const host_callback& h) { h.log(text, backlog_ms); });
}

// ---------------------------------------------------------------- shutdown

bool playback::join_worker(std::unique_ptr<worker_thread>& thread, const char* timeout_message,
                           const char* failed_message) {
  if (!thread) return true;
  const bool joined = thread->join_for(join_timeout);
  if (!joined) {
    // Nothing ends a thread safely here: it is left to finish on its own,
    // keeping this playback alive, and will not call the host again.
    abandoned_ = true;
    shared_->host.log(timeout_message);
    shared_->host.log(failed_message);
  }
  thread.reset();
  return joined;
}

bool playback::join_poll_thread() {
  return join_worker(poll_thread_, "waiting poll thread join timeout. terminate it!",
                     "poll thread terminate failed!");
}

void playback::close_input() {
  streams_.clear();
  closing_ = true;
  format_ctx_.reset();
}

void playback::stop() {
  const host_callback& host = shared_->host;
  stopped_ = true;
  wake_workers();
  host.log("rtmp_player will stop!");

  const bool poll_joined = join_poll_thread();
  const bool play_joined = join_worker(play_thread_, "waiting play thread join timeout. terminate it!",
                                       "play thread terminate failed!");

  // What a thread that is still running uses stays until it lets go of
  // this playback.
  if (poll_joined && play_joined) cache_.clear();
  host.log("rtmp_player data cache is clean.");
  if (poll_joined) close_input();
  host.log("rtmp_player is close!");

  video_format_sent_ = false;
  audio_format_sent_ = false;
  host.clean();
  host.log("status_callback is clean.");
}

void playback::abandon() {
  abandoned_ = true;
  stopped_ = true;
  wake_workers();
}
