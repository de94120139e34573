// The example's window: the local camera's preview (castbay) and the
// watched room (vidlark) side by side, each with its figures; the devices
// to capture from; an address to host a room to and one to watch. GUI
// thread only: pictures and figures come in through queued signals.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "capture_session.h"
#include "latest_picture.h"
#include "picture_view.h"
#include "tls_choice.h"
#include "watch_session.h"

struct room_window_options {
  QString camera;      // device paths; the built-in devices by default
  QString microphone;
  QSize size{640, 480};
  bool verbose = false;  // print the player's log
  // A live room's settings, both on unless asked otherwise: the hosted room
  // encoded and sent for the least delay, the watched room kept within
  // latency_ms of its newest data (0: at the stream's own pace).
  bool low_latency = true;
  int latency_ms = 300;
  tls_choice tls;  // how both libraries check an rtmps server
};

class room_window : public QWidget {
  Q_OBJECT

 public:
  explicit room_window(const room_window_options& options, QWidget* parent = nullptr);

  // Hosts a room to `host_url` when it is not empty, and watches
  // `watch_url` (once the room is up, when both are given).
  void start(const QString& host_url, const QString& watch_url);

  const picture_view& preview() const { return *preview_view_; }
  const picture_view& watched() const { return *watched_view_; }
  const capture_figures& capture_state() const { return capture_figures_; }
  const watch_figures& watch_state() const { return watch_figures_; }
  const capture_session& capture_side() const { return capture_; }
  const watch_session& watch_side() const { return watch_; }

  // Show a side's figures; the sessions' figures come in here.
  void show_capture_figures(const capture_figures& figures);
  void show_watch_figures(const watch_figures& figures);

 private:
  QWidget* build_capture_side();
  QWidget* build_watch_side();
  void show_devices(const QList<capture_device>& cameras, const QList<capture_device>& microphones);
  void choose_devices();
  void toggle_hosting();
  void toggle_watching();
  void hosting_changed(bool hosting, int code);
  void watching_changed(bool watching, int code);

  const room_window_options options_;
  // Declared before the sessions, which post to them until they are gone.
  latest_picture preview_pictures_;
  latest_picture watched_pictures_;
  capture_session capture_;
  watch_session watch_;

  picture_view* preview_view_;
  picture_view* watched_view_;
  QLabel* capture_text_;
  QLabel* watch_text_;
  QLabel* status_;
  QComboBox* cameras_;
  QComboBox* microphones_;
  QLineEdit* host_address_;
  QPushButton* host_button_;
  QLineEdit* watch_address_;
  QSpinBox* latency_;
  QPushButton* watch_button_;
  QTimer figures_timer_;

  bool hosting_ = false;
  bool watching_ = false;
  QString watch_when_hosted_;
  capture_figures capture_figures_;
  watch_figures watch_figures_;
};
