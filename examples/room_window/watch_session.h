// The window's side of vidlark: one player, driven from its own
// library_thread (play() connects and probes for seconds, stop() waits for
// the player's threads), and the sound output that plays what it delivers.
// Every call returns at once; outcomes arrive as signals, queued to the
// GUI thread.
#pragma once

#include <QObject>
#include <QString>

#include <memory>

#include "latest_picture.h"
#include "library_thread.h"
#include "player_callback.h"
#include "sound_output.h"
#include "vidlark/live_player.h"

struct watch_figures {
  watch_counts counts;
  player_stats stream{};  // bytes read for each stream, pictures decoded
  bool watching = false;
  bool ended = false;     // the playback ended by itself (is_ended())
  QString sound_device;
  quint64 sound_played = 0;  // buffers heard and acknowledged to the player
};

class watch_session : public QObject {
  Q_OBJECT

 public:
  // Pictures go to `pictures`; `verbose` prints the player's log.
  watch_session(latest_picture* pictures, bool verbose, QObject* parent = nullptr);
  // Stops the playback and frees the player.
  ~watch_session() override;

  void watch(const QString& url);
  void stop();
  void request_figures();

 signals:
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
};
