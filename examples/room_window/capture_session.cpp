/*
 * Drives one capture manager for the window, and every public call posts its work to thread_, so
 * the manager, its callback and the session state are touched only on that thread. open creates
 * the manager and callback, sets the fixed sound and frame rate, the low-latency mode and TLS
 * trust, signals the device lists and starts a preview. host stops the preview, zeroes the
 * counters and hosts a room, falling back to the preview if that fails; unhost returns to the
 * preview. host, unhost and choose_devices use manager_ without a null check, so they rely on
 * open's task having run first.
 */
#include "capture_session.h"

namespace {
// The room's sound: 44.1 kHz, 16-bit stereo, AAC at 64 kbit/s.
constexpr int sample_rate = 44100, bits_per_sample = 16, channels = 2, audio_bit_rate = 64000;
// Every preview and room asks the camera for 30 pictures per second.
constexpr int frame_rate = 30;
}  // namespace

capture_session::capture_session(latest_picture* pictures, QSize size, bool low_latency,
                                 tls_choice tls, QObject* parent)
    : QObject(parent), pictures_(pictures), size_(size), low_latency_(low_latency), tls_(std::move(tls)) {}

capture_session::~capture_session() {
  // Waits for the task, so the manager and its callback are freed before the session's members go
  // away.
  thread_.run_and_wait([this] {
    if (!manager_) return;
    manager_->unhost_room();
    free_cap_manager(manager_);  // destroys callback_
    delete manager_;
  });
}

void capture_session::open(const QString& camera, const QString& microphone) {
  thread_.post([this, camera, microphone] {
    manager_ = create_cap_manager();
    callback_ = new preview_callback(pictures_);
    manager_->set_callback(callback_);
    manager_->set_video_param(size_.width(), size_.height(), frame_rate);
    manager_->set_audio_param(sample_rate, bits_per_sample, channels, audio_bit_rate);
    manager_->set_low_latency(low_latency_);
    // main() made sure the CA file is one the libraries take.
    manager_->set_tls_trust(tls_.ca_file_or_null(), tls_.verify_flag());
    emit devices_listed(list(0), list(1));
    camera_ = camera.toStdWString();
    microphone_ = microphone.toStdWString();
    restart_preview();
  });
}

void capture_session::choose_devices(const QString& camera, const QString& microphone) {
  thread_.post([this, camera, microphone] {
    camera_ = camera.toStdWString();
    microphone_ = microphone.toStdWString();
    // During a room the new devices are only stored; they take effect when restart_preview runs
    // after the room ends.
    if (!hosting_) restart_preview();
  });
}

void capture_session::host(const QString& url) {
  thread_.post([this, url] {
    manager_->unhost_room();  // the preview
    manager_->set_device_names(camera_, microphone_);
    // The room's counters start together: the library starts its byte
    // counts with each room but keeps its packet count until told.
    capture_stats zero{};
    zero.write = true;
    manager_->access_stats(&zero);
    callback_->start_room();
    link_.reset();
    const int code = manager_->host_room(url.toStdString().c_str());
    // On failure the preview that was stopped above is started again, so the window keeps showing
    // the camera.
    hosting_ = code == castbay_room_ok;
    if (!hosting_) restart_preview();
    emit hosting_changed(hosting_, code);
    emit figures_ready(figures());  // the new room's, at once
  });
}

void capture_session::unhost() {
  thread_.post([this] {
    hosting_ = false;
    restart_preview();
    emit hosting_changed(false, castbay_room_ok);
  });
}

void capture_session::request_figures() {
  thread_.post([this] {
    if (manager_) emit figures_ready(figures());
  });
}

capture_figures capture_session::figures() {
  capture_figures figures;
  figures.counts = callback_->counts();
  figures.hosting = hosting_;
  // The written counts and the link are read only during a room; otherwise they stay zero as
  // capture_figures promises.
  if (hosting_) {
    manager_->access_stats(&figures.written);
    castbay_link_stats link{};
    link.size = sizeof link;
    // A failed read leaves the tally as it was, and the figures still come from link_.at(now).
    if (manager_->read_link_stats(&link) == 0) link_.sample(link, link_tally::clock::now());
    figures.link = link_.at(link_tally::clock::now());
  }
  return figures;
}

QList<capture_device> capture_session::list(int audio) {
  capture_device_list devices;
  manager_->list_devices(audio, &devices);
  QList<capture_device> listed;
  // Each string ends in NUL characters, counted in its length.
  for (const auto& [name, path] : devices)
    listed.append({QString::fromWCharArray(name.c_str()), QString::fromWCharArray(path.c_str())});
  return listed;
}

void capture_session::restart_preview() {
  // The running preview is ended first, so the new device paths apply to a fresh preview.
  manager_->unhost_room();
  manager_->set_device_names(camera_, microphone_);
  manager_->preview();
}
