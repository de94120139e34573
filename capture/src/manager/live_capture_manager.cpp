#include "manager/live_capture_manager.h"

#include <cstddef>

#include "capture_results.h"
#include "connection/ffmpeg_log.h"
#include "devices/audio_capture.h"
#include "devices/device_enumeration.h"
#include "devices/video_capture.h"
#include "manager/param_ranges.h"
#include "publish/rtmp_publisher.h"

extern "C" {
#include <libavformat/avformat.h>
}

using capture_platform::device_category;

live_capture_manager::live_capture_manager()
    : live_capture_manager(capture_platform::make_system_platform()) {}

live_capture_manager::live_capture_manager(
    std::shared_ptr<capture_platform::i_capture_platform> platform, lrk::thread_launcher launch)
    : platform_(std::move(platform)),
      launch_(std::move(launch)),
      publisher_(std::make_unique<rtmp_publisher>(host_, audio_enabled_)),
      acp_(std::make_unique<audio_capture>(platform_, host_, *publisher_, launch_)),
      vcp_(std::make_unique<video_capture>(platform_, host_, *publisher_, launch_)) {
  avformat_network_init();
  // FFmpeg names the addresses it opens: its lines go out masked.
  lrk::install_ffmpeg_log();
}

live_capture_manager::~live_capture_manager() {
  // A host that deletes a running manager would otherwise end the process
  // (a joinable poll thread); it is stopped quietly, the host being gone.
  if (!idle_) {
    host_.set(nullptr);
    unhost_room();
  }
  // The devices go before the publisher they write to, and an output still
  // open is closed while the network layer is still up.
  vcp_.reset();
  acp_.reset();
  publisher_.reset();
  avformat_network_deinit();
}

void live_capture_manager::access_stats(capture_stats* stats) { publisher_->access_stats(stats); }

int live_capture_manager::set_low_latency(bool enabled) {
  publisher_->set_low_latency(enabled);
  stamp_by_capture_time(enabled, *vcp_, *acp_);
  return 0;
}

int live_capture_manager::set_reconnect(int max_seconds) {
  if (max_seconds < 0) return -1;
  publisher_->set_reconnect_limit(std::chrono::seconds(max_seconds));
  return 0;
}

int live_capture_manager::set_adaptive_bitrate(int enabled) {
  if (enabled != 0 && enabled != 1) return -1;
  publisher_->set_adaptive_bitrate(enabled == 1);
  return 0;
}

int live_capture_manager::read_link_stats(castbay_link_stats* stats) {
  // The first two members at least: the size and the queue's span.
  if (!stats || stats->size < static_cast<int>(offsetof(castbay_link_stats, queue_ms) + sizeof(int)))
    return -1;
  publisher_->read_link_stats(*stats);
  return 0;
}

int live_capture_manager::set_tls_trust(const char* ca_file, int verify) {
  return publisher_->tls_trust().set(ca_file, verify);
}

void live_capture_manager::set_device_names(std::wstring video_device, std::wstring audio_device) {
  video_device_name_ = std::move(video_device);
  audio_device_name_ = std::move(audio_device);
}

void live_capture_manager::set_video_param(int width, int height, int fps) {
  // Clamped rather than refused: video is still enabled.
  width = clamp_param(host_, param_ranges::width, width);
  height = clamp_param(host_, param_ranges::height, height);
  if (fps != 0) fps = clamp_param(host_, param_ranges::frame_rate, fps);
  const int record[3] = {fps, width, height};
  vcp_->set_capture_param(record);
  video_enabled_ = true;
}

void live_capture_manager::set_audio_param(int sample_rate, int bits_per_sample, int channels,
                                           int bit_rate) {
  sample_rate = clamp_param(host_, param_ranges::sample_rate, sample_rate);
  channels = clamp_param(host_, param_ranges::channels, channels);
  bit_rate = clamp_param(host_, param_ranges::audio_bit_rate, bit_rate);
  // Bits per sample stay as given: the microphone takes 8 or 16 and no other.
  const int record[4] = {sample_rate, channels, bits_per_sample, bit_rate};
  acp_->set_capture_param(record);
  audio_enabled_ = true;
}

void live_capture_manager::set_video_quality(float level) {
  // NaN fails the comparison and takes the floor too.
  if (!(level >= 10.0f)) level = 10.0f;
  if (level > max_quality_level) level = max_quality_level;
  quality_ = static_cast<float>(level / 40.0);
  if (!idle_) {
    vcp_->set_encode_param(quality_);
    publisher_->reopen_video();
  }
}

int live_capture_manager::list_devices(int audio, capture_device_list* devices) {
  const device_category category =
      audio == 0 ? device_category::video_input : device_category::audio_input;
  const std::wstring two_nuls(2, L'\0');
  capture_device_list found;
  const int result = enum_devices(*platform_, category, [&](auto& moniker) {
    std::wstring path;
    if (moniker.display_name(&path) < 0) return visit::go_on;
    std::pair<std::wstring, std::wstring> entry;
    entry.second = path + two_nuls;
    std::wstring name;
    if (moniker.friendly_name(&name) >= 0) entry.first = name + two_nuls;
    found.push_back(std::move(entry));
    return visit::go_on;
  });
  if (devices) devices->insert(devices->end(), found.begin(), found.end());
  return result;
}

void live_capture_manager::poll_capture_data() {
  while (!idle_) {
    capture_data audio = acp_->get_capture_data();
    acp_->process_data(audio);
    capture_data video = vcp_->get_capture_data();
    vcp_->process_data(video);
    publisher_->poll_pass();
    report_device_failures();
    std::this_thread::sleep_for(poll_interval);
  }
}

void live_capture_manager::report_device_failures() {
  if (std::optional<std::string> reason = vcp_->take_failure())
    log("video capture device failed: %s", reason->c_str());
  if (std::optional<std::string> reason = acp_->take_failure())
    log("audio capture device failed: %s", reason->c_str());
}

bool live_capture_manager::start_poll_thread() {
  idle_ = false;
  poll_thread_ = lrk::try_launch(launch_, [this] { poll_capture_data(); });
  if (!poll_thread_.joinable()) {
    idle_ = true;
    log("capture data poll thread failed to start!");
    return false;
  }
  log("capture data poll thread start!");
  return true;
}

// What the sequences say of each kind of device, and the codes they give.
struct device_steps {
  const char* open_failed;
  const char* opened;
  const char* start_failed;
  const char* started;
  int open_code;
  int start_code;
};

namespace {
constexpr device_steps video_steps{"vcp_->open_device() failed!",
                                   "video capture device opened success!",
                                   "vcp_->start_capture() failed!", "video capture start!",
                                   room_result::video_open_failed, room_result::video_start_failed};
constexpr device_steps audio_steps{"acp_->open_device() failed!",
                                   "aduio capture device opened success!",
                                   "acp_->start_capture() failed!", "audio capture start!",
                                   room_result::audio_open_failed, room_result::audio_start_failed};
}  // namespace

int live_capture_manager::open_device(i_capture_device& device, const std::wstring& name,
                                      const device_steps& steps) {
  if (device.open_device(name) != 0) {
    log(steps.open_failed);
    return steps.open_code;
  }
  device.set_output_format();
  log(steps.opened);
  return room_result::ok;
}

int live_capture_manager::start_device(i_capture_device& device, const device_steps& steps) {
  if (device.start_capture() < 0) {
    log(steps.start_failed);
    return steps.start_code;
  }
  log(steps.started);
  return room_result::ok;
}

bool live_capture_manager::video_format_usable() const {
  if (vcp_->output_type()) return true;
  log("no usable video format: the camera offers neither YUY2 nor RGB24");
  return false;
}

bool live_capture_manager::audio_format_usable() const {
  if (acp_->encodable_format()) return true;
  log("no usable audio format: the microphone's is unknown or not 8 or 16-bit PCM");
  return false;
}

bool live_capture_manager::mark_streams() {
  // From this room's flags and formats: a stream left from an earlier room
  // would never get a packet, and settings left from it would not match
  // what the device delivers now.
  const bool video = video_enabled_ && video_format_usable();
  const bool audio = audio_enabled_ && audio_format_usable();
  publisher_->set_has_video(video);
  publisher_->set_has_audio(audio);
  return video == video_enabled_ && audio == audio_enabled_;
}

int live_capture_manager::host_room(const char* url) {
  if (!idle_) return room_result::ok;
  log("host room!");

  int result = room_result::ok;
  if (!video_enabled_ && !audio_enabled_) result = room_result::nothing_enabled;
  if (result == room_result::ok && video_enabled_)
    result = open_device(*vcp_, video_device_name_, video_steps);
  if (result == room_result::ok && audio_enabled_)
    result = open_device(*acp_, audio_device_name_, audio_steps);
  if (result == room_result::ok) {
    vcp_->set_encode_param(quality_);
    acp_->set_encode_param(0.0f);
    log("rtmp publisher parameters setted!");
    if (url) url_ = url;
    // A requested kind that cannot be encoded fails the room as its
    // encoder would, without reaching out to the server first.
    const int opened = mark_streams() ? publisher_->open_device(url_.c_str())
                                      : publish_result::no_container;
    if (opened < 0) {
      log("rtmp_publisher->open_device() failed!");
      result = publish_result::has_step(opened, publish_result::server_unverified)
                   ? room_result::server_unverified
                   : room_result::publisher_open_failed;
    } else {
      log("rtmp publisher service open success!");
    }
  }
  if (result == room_result::ok && audio_enabled_ && publisher_->audio_frame_size() > 0)
    acp_->set_record_buffer(publisher_->audio_frame_size());
  if (result == room_result::ok && video_enabled_) result = start_device(*vcp_, video_steps);
  if (result == room_result::ok && audio_enabled_) result = start_device(*acp_, audio_steps);
  if (result == room_result::ok) {
    if (start_poll_thread()) return room_result::ok;
    result = room_result::no_thread;
  }
  log("host failed!");
  tear_down();
  return result;
}

void live_capture_manager::unhost_room() {
  if (idle_) return;
  idle_ = true;
  tear_down();
}

void live_capture_manager::tear_down() {
  log("unhost room!");
  if (poll_thread_.joinable()) poll_thread_.join();
  log("capture data poll thread stopped!");
  acp_->stop_capture();
  log("audio capture stopped!");
  vcp_->stop_capture();
  log("video capture stopped!");
  publisher_->close();
  log("rtmp publish service stopped!");
}

void live_capture_manager::preview() {
  // A second poll thread would race the first over the same devices.
  if (!idle_) return;
  log("host room!");
  int code = room_result::ok;
  if (!video_enabled_ && !audio_enabled_) code = room_result::nothing_enabled;
  bool video_ok = true;
  bool audio_ok = true;
  bool poll_thread_failed = false;
  if (code == room_result::ok) {
    // The last failure gives the code; a failed kind does not stop the other.
    auto note = [&code](int result) {
      if (result != room_result::ok) code = result;
      return result == room_result::ok;
    };
    if (video_enabled_) video_ok = note(open_device(*vcp_, video_device_name_, video_steps));
    if (audio_enabled_) audio_ok = note(open_device(*acp_, audio_device_name_, audio_steps));
    // A device whose frames the host would get in a format it was never
    // told of, and cannot take, is not started.
    if (video_enabled_ && video_ok && !video_format_usable())
      video_ok = note(room_result::video_open_failed);
    if (audio_enabled_ && audio_ok && !audio_format_usable())
      audio_ok = note(room_result::audio_open_failed);
    // A failed start does not clear its kind's mark.
    if (video_enabled_ && video_ok) note(start_device(*vcp_, video_steps));
    if (audio_enabled_ && audio_ok) note(start_device(*acp_, audio_steps));
    if ((video_ok || audio_ok) && !start_poll_thread()) {
      poll_thread_failed = true;
      code = room_result::no_thread;
    }
  }
  if (code != room_result::ok) {
    log("preview failed!");
    // Without a poll thread the manager is still idle, and unhost_room
    // would leave the started devices running.
    if (poll_thread_failed)
      tear_down();
    else
      unhost_room();
  }
}
