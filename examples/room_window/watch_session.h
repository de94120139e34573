// The window's side of vidlark: one player, driven from its own
// library_thread (play() connects and probes for seconds, stop() waits for
// the player's threads), and the sound output that plays what it delivers.
// Every call returns at once; outcomes arrive as signals, queued to the
// GUI thread.
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

#include "latest_picture.h"
#include "replay_loop.h"
#include "library_thread.h"
#include "player_callback.h"
#include "sound_output.h"
#include "tls_choice.h"
#include "vidlark/live_player.h"

struct watch_figures {
  using clock = std::chrono::steady_clock;

  watch_counts counts;
  player_stats stream{};  // bytes read for each stream, pictures decoded
  bool watching = false;
  bool ended = false;     // the playback ended by itself (is_ended())
  bool reconnecting = false;    // the stream ended; playing it again by itself
  bool gave_up = false;         // reconnecting ran out of time
  // While reconnecting: when the stream went away, which is when its last
  // picture arrived (the player notices a silent server only seconds later).
  std::optional<clock::time_point> offline_since;
  qint64 last_outage_ms = 0;    // the last outage that ended
  int outages = 0;
  int latency_target_ms = 0;    // the player's, as last set
  QString sound_device;
  quint64 sound_played = 0;  // buffers heard and acknowledged to the player
};

class watch_session : public QObject {
  Q_OBJECT

 public:
  // Pictures go to `pictures`; `verbose` prints the player's log.
  // latency_ms: the player's live-edge target (0: the stream's own pace).
  // tls: how an rtmps server is checked.
  watch_session(latest_picture* pictures, bool verbose, int latency_ms, tls_choice tls,
                QObject* parent = nullptr);
  // Stops the playback and frees the player.
  ~watch_session() override;

  void watch(const QString& url);
  void stop();
  // Also moves the way back to a room whose stream ended on. Asked again
  // before the figures came, nothing more is asked.
  void request_figures();
  // At once, also while watching: 0, or 100 to 10000 ms.
  void set_latency_target(int ms);

 signals:
  // The player was given a latency target; result: set_latency_target()'s.
  void latency_target_set(int ms, int result);
  // code: play()'s result when a playback was asked for, else vidlark_play_ok.
  void watching_changed(bool watching, int code);
  void figures_ready(const watch_figures& figures);

 private:
  library_thread thread_;

  // Library thread only.
  i_live_player* player_ = nullptr;
  std::unique_ptr<sound_output> sound_;
  player_callback* callback_ = nullptr;  // owned by player_
  bool watching_ = false;
  std::unique_ptr<replay_loop> replay_;  // while watching
  int outages_ = 0;
  bool gave_up_ = false;
  std::optional<watch_figures::clock::time_point> offline_since_;  // while offline
  qint64 last_outage_ms_ = 0;
  int latency_target_ms_ = 0;

  // A request is not queued again while one waits: the thread may be held
  // for seconds by a play() that reconnects.
  std::atomic<bool> figures_asked_{false};
};
