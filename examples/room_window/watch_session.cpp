/*
 * Runs one vidlark player and its sound output on thread_: each public call posts a task and
 * returns, and the player, callback and outage fields need no lock because only that thread
 * touches them. watch() starts a playback with a replay_loop, stop() ends it, and
 * request_figures() polls that loop to count outages before emitting the figures.
 */
#include "watch_session.h"

watch_session::watch_session(latest_picture* pictures, bool verbose, int latency_ms,
                             tls_choice tls, QObject* parent)
    : QObject(parent) {
  // The player is created on the library thread too, so a failed create_vidlark() leaves player_
  // null and every later task checks for that first.
  thread_.post([this, pictures, verbose, latency_ms, tls] {
    player_ = create_vidlark();
    if (!player_) return;
    player_->set_latency_target(latency_ms);
    // main() made sure the CA file is one the libraries take.
    player_->set_tls_trust(tls.ca_file_or_null(), tls.verify_flag());
    latency_target_ms_ = latency_ms;
    // Called from the output's thread: acknowledging is allowed from any
    // host thread, never from inside a callback.
    sound_ = std::make_unique<sound_output>([player = player_] { player->audio_buffer_done(0); });
    callback_ = new player_callback(pictures, sound_.get(), verbose);
    player_->set_callback(callback_);
  });
}

watch_session::~watch_session() {
  // Waits for the task so that the player is gone before the members are. replay_ goes first
  // because it holds a reference to the player; sound_ goes before the delete so its acknowledging
  // lambda cannot reach a freed player.
  thread_.run_and_wait([this] {
    if (!player_) return;
    replay_.reset();
    free_vidlark(player_);  // stops the playback, destroys callback_
    sound_.reset();         // acknowledges nothing more
    delete player_;
  });
}

void watch_session::watch(const QString& url) {
  thread_.post([this, url] {
    if (!player_) {
      emit watching_changed(false, vidlark_play_connect_failed);  // no player to connect with
      return;
    }
    if (watching_) player_->stop();
    replay_.reset();
    // A new playback's outages are its own.
    offline_since_.reset();
    gave_up_ = false;
    outages_ = 0;
    last_outage_ms_ = 0;
    callback_->start_counting();
    const int code = player_->play(url.toStdString().c_str());
    // Only a successful play() counts as watching; the replay loop gets the picture count so it
    // can tell when pictures come again.
    watching_ = code == vidlark_play_ok;
    if (!watching_) player_->stop();  // every play() is followed by a stop()
    // A stream that ends is played again by itself, as a client should.
    if (watching_)
      replay_ = std::make_unique<replay_loop>(*player_, url.toStdString(),
                                              [this] { return callback_->counts().pictures; });
    emit watching_changed(watching_, code);
  });
}

void watch_session::stop() {
  thread_.post([this] {
    if (!player_) return;
    replay_.reset();
    player_->stop();
    watching_ = false;
    emit watching_changed(false, vidlark_play_ok);
  });
}

void watch_session::request_figures() {
  // exchange returns the old flag, so a call while a request waits returns at once; the task
  // clears it first, so a call made while it builds the figures queues one more.
  if (figures_asked_.exchange(true)) return;
  thread_.post([this] {
    figures_asked_ = false;
    if (!player_) return;
    watch_figures figures;
    if (replay_) {
      const auto now = replay_loop::clock::now();
      switch (replay_->poll(now)) {
        case replay_loop::event::ended:
          ++outages_;
          // The outage starts at the last picture when that came earlier: last picture at 10 s,
          // end noticed at 13 s, offline since 10 s.
          offline_since_ = std::min(now, callback_->counts().last_picture_at.value_or(now));
          break;
        case replay_loop::event::pictures_again:
          if (offline_since_)
            last_outage_ms_ = std::chrono::duration_cast<std::chrono::milliseconds>(now - *offline_since_).count();
          offline_since_.reset();
          break;
        case replay_loop::event::gave_up:
          gave_up_ = true;
          break;
        default:
          break;
      }
      figures.reconnecting = replay_->offline();
    }
    figures.offline_since = offline_since_;
    figures.last_outage_ms = last_outage_ms_;
    figures.gave_up = gave_up_;
    figures.outages = outages_;
    figures.latency_target_ms = latency_target_ms_;
    figures.counts = callback_->counts();
    figures.watching = watching_;
    figures.ended = watching_ && player_->is_ended() && !figures.reconnecting;
    if (watching_) player_->access_stats(&figures.stream);
    figures.sound_device = QString::fromStdString(sound_->device_name());
    figures.sound_played = sound_->buffers_played();
    emit figures_ready(figures);
  });
}

void watch_session::set_latency_target(int ms) {
  thread_.post([this, ms] {
    if (!player_) return;
    const int result = player_->set_latency_target(ms);
    // The stored target changes only when the player took it; the signal carries the result either
    // way.
    if (result == 0) latency_target_ms_ = ms;
    emit latency_target_set(ms, result);
  });
}
