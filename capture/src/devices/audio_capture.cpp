/*
 * Negotiates the microphone's PCM format and passes each captured buffer to the publisher and the
 * host. set_capture_param stores the request. On the host's thread, set_output_format then picks
 * an exact match, or falls back to the device's current format. set_encode_param and
 * set_record_buffer read that remembered format through encodable_format, so set_output_format
 * must run before them. On the poll thread, process_data writes each buffer to the publisher
 * before handing it to the host.
 */
#include "devices/audio_capture.h"

#include <vector>

#include "devices/format_choice.h"

extern "C" {
#include <libavutil/samplefmt.h>
}

using namespace capture_platform;

namespace {

// Only 8 or 16-bit PCM with a positive channel count and rate maps to a sample format in
// set_encode_param; anything else never reaches the publisher.
bool encodable(const media_type& type) {
  return format_choice::is_acceptable_audio(type) && type.channels > 0 &&
         type.samples_per_sec > 0 && (type.bits_per_sample == 16 || type.bits_per_sample == 8);
}
}  // namespace

audio_capture::audio_capture(std::shared_ptr<i_capture_platform> platform,
                             const host_events& host, i_publish_target& target,
                             lrk::thread_launcher launch)
    : dshow_capture(std::move(platform), device_category::audio_input, std::move(launch)),
      host_(host),
      target_(target) {}

// Expects four ints in the order sample rate, channels, bits per sample, bit rate; nothing is
// checked here.
void audio_capture::set_capture_param(const int* params) {
  sample_rate_ = params[0];
  channels_ = params[1];
  bits_per_sample_ = params[2];
  bit_rate_ = params[3];
}

int audio_capture::set_output_format() {
  // A choice of an earlier negotiation says nothing about this one.
  output_type_.reset();
  current_type_.reset();
  std::vector<media_type> formats = listed_formats();
  for (const media_type& f : formats)
    if (format_choice::is_acceptable_audio(f))
      log("audio cap device chn:%d, sps:%d, bps:%d", f.channels, f.samples_per_sec,
          f.bits_per_sample);

  const std::optional<std::size_t> chosen =
      format_choice::choose_audio_format(formats, channels_, sample_rate_, bits_per_sample_);
  if (chosen) {
    media_type type = std::move(formats[*chosen]);
    if (source()->set_format(type) >= 0) {
      host_.audio_format(type.channels, type.samples_per_sec, type.bits_per_sample);
      log("set output audio format by chn:%d, sps:%d, bps=%d!", type.channels,
          type.samples_per_sec, type.bits_per_sample);
    } else {
      log("set output audio format by chn:%d, sps:%d, bps=%d failed!", type.channels,
          type.samples_per_sec, type.bits_per_sample);
    }
    // Remembered even when set_format was refused, so the publisher is still told this format and
    // set_record_buffer sets it again.
    output_type_ = std::move(type);
    return 0;
  }

  log("no audio cap device finded!");
  media_type current;
  // The fallback needs both a source and a format control; without them current_type_ stays empty
  // and the room publishes no sound.
  if (source() && has_stream_config() && source()->current_format(&current) >= 0 &&
      format_choice::is_acceptable_audio(current)) {
    log("audio capture runs in the device's current format chn:%d, sps:%d, bps:%d",
        current.channels, current.samples_per_sec, current.bits_per_sample);
    current_type_ = std::move(current);
  } else {
    log("audio capture format unknown: the room has no sound");
  }
  return 0;
}

std::optional<media_type> audio_capture::encodable_format() const {
  // An exact match takes precedence over the fallback format.
  const std::optional<media_type>& delivered = output_type_ ? output_type_ : current_type_;
  if (delivered && encodable(*delivered)) return delivered;
  return std::nullopt;
}

int audio_capture::set_encode_param(float /*quality*/) {
  const std::optional<media_type> type = encodable_format();
  if (!type) return 0;
  // 16-bit PCM is signed and 8-bit PCM unsigned, hence the two sample formats.
  const int sample_fmt = type->bits_per_sample == 16 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_U8;
  target_.set_audio_param(type->samples_per_sec, sample_fmt, type->channels, bit_rate_);
  host_.audio_format(type->channels, type->samples_per_sec, type->bits_per_sample);
  return 0;
}

int audio_capture::set_record_buffer(int frame_size) {
  const std::optional<media_type> type = encodable_format();
  if (!type) return 0;
  if (!source() || !source()->has_output()) return -1;
  // Example: 16-bit stereo has a block_align of 4, so a 1024-sample encoder frame asks for
  // 4096-byte buffers.
  const int bytes = type->block_align * frame_size;
  source()->suggest_buffer_size(bytes);
  if (output_type_) source()->set_format(*output_type_);
  log("audio record buffer set to:%d bytes", bytes);
  return 0;
}

int audio_capture::process_data(const capture_data& item) {
  // An empty buffer is neither published nor shown, and reports no leftover.
  if (!item.data) return 0;
  int leftover = 0;
  // The buffer is published first; leftover receives the sample frames the encoder did not
  // consume, which the caller gets back.
  target_.write_audio(item.data, item.size, item.start_time, &leftover);
  host_.audio_frame(item.data.get(), item.size);
  return leftover;
}
