// The window's side of castbay: one capture manager, driven only from its
// own library_thread. It runs a preview of the chosen camera and, on
// demand, hosts a room from the chosen camera and microphone; the preview
// comes back when the room ends. Every call returns at once; outcomes
// arrive as signals, queued to the GUI thread.
#pragma once

#include <QList>
#include <QObject>
#include <QSize>
#include <QString>

#include <string>

#include "castbay/live_av_capture.h"
#include "latest_picture.h"
#include "library_thread.h"
#include "link_tally.h"
#include "preview_callback.h"
#include "tls_choice.h"

struct capture_device {
  QString name;
  QString path;  // what set_device_names() takes
};

struct capture_figures {
  capture_counts counts;
  capture_stats written{};  // what reached the server; zero unless hosting
  link_tally::figures link;  // the room's link; zero unless hosting
  bool hosting = false;
};

class capture_session : public QObject {
  Q_OBJECT

 public:
  // Pictures of the preview go to `pictures`, of `size` when the camera has it.
  // low_latency: rooms are hosted with the capture library's low-latency
  // mode (set_low_latency).
  capture_session(latest_picture* pictures, QSize size, bool low_latency, tls_choice tls,
                  QObject* parent = nullptr);
  // Ends the room or the preview and frees the manager.
  ~capture_session() override;

  // Lists the devices, then starts the preview from the given device paths.
  void open(const QString& camera, const QString& microphone);
  // Restarts the preview with other devices; a room keeps its own until it ends.
  void choose_devices(const QString& camera, const QString& microphone);
  void host(const QString& url);
  void unhost();
  void request_figures();

 signals:
  void devices_listed(const QList<capture_device>& cameras, const QList<capture_device>& microphones);
  // code: host_room()'s result when a room was asked for, else castbay_room_ok.
  void hosting_changed(bool hosting, int code);
  void figures_ready(const capture_figures& figures);

 private:
  QList<capture_device> list(int audio);
  capture_figures figures();
  void restart_preview();

  latest_picture* const pictures_;
  const QSize size_;
  library_thread thread_;

  // Library thread only.
  i_live_av_capture* manager_ = nullptr;
  preview_callback* callback_ = nullptr;  // owned by manager_
  std::wstring camera_, microphone_;
  bool hosting_ = false;
  link_tally link_;  // library thread: the hosted room's link
  const bool low_latency_;
  const tls_choice tls_;
};
