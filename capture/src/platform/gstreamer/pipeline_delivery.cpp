/*
 * Carries what a GStreamer capture pipeline produces to the host's sample sink, on the pipeline's
 * own threads. The appsink, bus and pad callbacks each get a heap-held shared_ptr to this object,
 * which GLib frees through release_callback_reference, so the object outlives every call. Appsink
 * samples pass the gate and are wrapped in a packed-frame or byte view, and they reach the sink
 * only when readable. Microphone sound is first re-cut into fixed-size pieces through an adapter.
 * A pad probe paints test marks into frames or sound at the source. Bus errors count as the
 * start's error until arm(), and after that they are reported once to the sink as the device's
 * failure.
 */
#include "platform/gstreamer/pipeline_delivery.h"

#include <vector>

#include "platform/gstreamer/capture_clock.h"
#include "platform/gstreamer/gst_media_sample.h"
#include "platform/gstreamer/moving_mark.h"
#include "time_strip/time_strip.h"
#include "time_strip/tone_marks.h"

namespace capture_platform::gstreamer {
namespace {

// The host layouts that are copied row by row; anything else goes as bytes.
media_subtype packed_layout(const GstVideoInfo& info) {
  // Only YUY2 and BGR get the row-by-row copy of video_frame_sample; every other format,
  // compressed or raw, is handed on as the buffer's bytes.
  switch (GST_VIDEO_INFO_FORMAT(&info)) {
    case GST_VIDEO_FORMAT_YUY2: return media_subtype::yuy2;
    case GST_VIDEO_FORMAT_BGR: return media_subtype::rgb24;
    default: return media_subtype::other;
  }
}

// Builds "element: message", using "pipeline" when the message has no source name and "unknown
// error" when the GError or its text is missing; the debug text is parsed only so that its holder
// releases it.
std::string describe_error(GstMessage* message) {
  GError* raw_error = nullptr;
  gchar* raw_debug = nullptr;
  gst_message_parse_error(message, &raw_error, &raw_debug);
  g_error_ptr error(raw_error);
  g_string_ptr debug(raw_debug);
  std::string reason = GST_MESSAGE_SRC_NAME(message) ? GST_MESSAGE_SRC_NAME(message) : "pipeline";
  reason += ": ";
  reason += error && error->message ? error->message : "unknown error";
  return reason;
}

}  // namespace

void pipeline_delivery::configure(source_kind kind, int sample_bytes) {
  kind_ = kind;
  // Only microphones re-cut their sound, so any other kind keeps 0 here.
  sample_bytes_ = kind == source_kind::microphone ? sample_bytes : 0;
}

gpointer pipeline_delivery::callback_reference() {
  // Each call allocates a new shared_ptr copy, so every attached callback keeps this object alive
  // on its own until GLib passes that pointer to the release function; shared_from_this needs this
  // object to be owned by a shared_ptr already.
  return new std::shared_ptr<pipeline_delivery>(shared_from_this());
}

void pipeline_delivery::release_callback_reference(gpointer reference) {
  delete static_cast<std::shared_ptr<pipeline_delivery>*>(reference);
}

namespace {
pipeline_delivery& from_reference(gpointer reference) {
  // Valid only for pointers made by callback_reference and not yet released.
  return **static_cast<std::shared_ptr<pipeline_delivery>*>(reference);
}
}  // namespace

void pipeline_delivery::attach_sink(GstElement* appsink) {
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = &pipeline_delivery::on_new_sample;
  gst_app_sink_set_callbacks(GST_APP_SINK(appsink), &callbacks, callback_reference(),
                             &pipeline_delivery::release_callback_reference);
}

void pipeline_delivery::attach_bus(GstBus* bus) {
  // A sync handler runs on whichever thread posts the message, so errors are handled without any
  // main loop.
  gst_bus_set_sync_handler(bus, &pipeline_delivery::on_bus_message, callback_reference(),
                           &pipeline_delivery::release_callback_reference);
}

void pipeline_delivery::attach_painter(GstPad* pad) {
  // Events are probed as well as buffers because paint and mark_sound learn the caps (and, for
  // sound, the segment) from events before they can touch the buffers that follow.
  gst_pad_add_probe(pad,
                    static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER |
                                                 GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                    &pipeline_delivery::on_frame_leaving, callback_reference(),
                    &pipeline_delivery::release_callback_reference);
}

GstFlowReturn pipeline_delivery::on_new_sample(GstAppSink* appsink, gpointer self) {
  gst_sample_ptr sample(gst_app_sink_pull_sample(appsink));
  if (sample) from_reference(self).deliver(GST_ELEMENT(appsink), sample.get());
  // OK is returned even without a sample, so a failed pull never stops the pipeline.
  return GST_FLOW_OK;
}

void pipeline_delivery::deliver(GstElement* appsink, GstSample* sample) {
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  // Without a sink, samples are dropped, not queued.
  if (!buffer || !sink_) return;
  gate_pass pass(gate_);
  // A refused pass (closed, or after a reported failure) drops the sample; a granted one keeps
  // close() waiting until this call returns.
  if (!pass) return;
  if (kind_ == source_kind::microphone) {
    deliver_sound(appsink, sample, buffer);
    return;
  }
  std::optional<std::int64_t> captured;
  if (auto ns = buffer_capture_ns(appsink, gst_sample_get_segment(sample), GST_BUFFER_PTS(buffer)))
    captured = ns_to_tick(*ns);
  GstCaps* caps = gst_sample_get_caps(sample);
  // Caps are parsed again only when they differ from the last delivered ones; delivered_info_ is a
  // member so that it outlives each frame view made from it.
  if (caps && (!delivered_caps_ || !gst_caps_is_equal(caps, delivered_caps_.get()))) {
    delivered_caps_.reset(gst_caps_ref(caps));
    // Caps that do not parse as raw video send samples down the byte path.
    delivered_layout_ = gst_video_info_from_caps(&delivered_info_, caps)
                            ? packed_layout(delivered_info_)
                            : media_subtype::other;
  }
  if (delivered_layout_ == media_subtype::other) {
    // The view keeps the buffer mapped only until the end of this block, so the sink must copy
    // within receive.
    buffer_bytes_sample view({buffer});
    view.set_capture_tick(captured);
    hand_on(view);
  } else {
    video_frame_sample view(buffer, delivered_info_, delivered_layout_);
    view.set_capture_tick(captured);
    hand_on(view);
  }
}

template <typename View>
void pipeline_delivery::hand_on(const View& view) {
  // A sample that cannot be read is lost, never given on as silence or a
  // blank picture.
  if (!view.readable()) {
    // Relaxed order is enough: the counter is a lone tally with no other data tied to it.
    unreadable_samples_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  sink_->receive(view);
}

void pipeline_delivery::deliver_sound(GstElement* appsink, GstSample* sample, GstBuffer* buffer) {
  const GstSegment* segment = gst_sample_get_segment(sample);
  // With no fixed size, each buffer goes on whole, stamped from its own PTS.
  if (sample_bytes_ <= 0) {
    buffer_bytes_sample view({buffer});
    if (auto ns = buffer_capture_ns(appsink, segment, GST_BUFFER_PTS(buffer)))
      view.set_capture_tick(ns_to_tick(*ns));
    hand_on(view);
    return;
  }
  GstCaps* caps = gst_sample_get_caps(sample);
  // For example, 48000 Hz stereo S16 has 4 bytes a frame, giving 192000 bytes a second; caps that
  // do not parse leave 0, and pieces then go untimed.
  if (caps && (!sound_caps_ || !gst_caps_is_equal(caps, sound_caps_.get()))) {
    sound_caps_.reset(gst_caps_ref(caps));
    GstAudioInfo info;
    sound_bytes_per_second_ = gst_audio_info_from_caps(&info, caps)
                                  ? std::int64_t{GST_AUDIO_INFO_RATE(&info)} * GST_AUDIO_INFO_BPF(&info)
                                  : 0;
  }
  // Sources that ignore the buffer size asked for are cut here, so that
  // every sample is whole: the rest waits for the next buffer.
  gst_adapter_push(adapter_.get(), gst_buffer_ref(buffer));
  // For example, with sample_bytes_ 960 and one 2000-byte buffer, two 960-byte pieces go on and 80
  // bytes wait in the adapter.
  while (gst_adapter_available(adapter_.get()) >= static_cast<gsize>(sample_bytes_)) {
    // A piece was captured where its first byte lies after the nearest
    // buffer start that carried a time.
    guint64 distance = 0;
    // distance is the number of bytes from the buffer that carried `before` to the adapter's
    // front; 480 bytes at 192000 bytes a second add 2500000 ns (2.5 ms).
    const GstClockTime before = gst_adapter_prev_pts(adapter_.get(), &distance);
    std::optional<std::int64_t> captured;
    if (sound_bytes_per_second_ > 0)
      if (auto ns = buffer_capture_ns(appsink, segment, before))
        captured = ns_to_tick(*ns + static_cast<std::int64_t>(gst_util_uint64_scale(
                                        distance, GST_SECOND, sound_bytes_per_second_)));
    gst_buffer_list_ptr pieces(
        gst_adapter_take_buffer_list(adapter_.get(), static_cast<gsize>(sample_bytes_)));
    // A failed take ends this round; what the adapter holds waits for the next buffer.
    if (!pieces) return;
    std::vector<GstBuffer*> buffers;
    // A piece may span several source buffers; the view maps each one and copies them end to end.
    for (guint i = 0; i < gst_buffer_list_length(pieces.get()); ++i)
      buffers.push_back(gst_buffer_list_get(pieces.get(), i));
    buffer_bytes_sample view(buffers);
    view.set_capture_tick(captured);
    hand_on(view);
  }
}

GstPadProbeReturn pipeline_delivery::on_frame_leaving(GstPad* pad, GstPadProbeInfo* info, gpointer self) {
  from_reference(self).paint(pad, info);
  return GST_PAD_PROBE_OK;
}

void pipeline_delivery::mark_sound(GstPad* pad, GstPadProbeInfo* info) {
  if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
      GstCaps* caps = nullptr;
      gst_event_parse_caps(event, &caps);
      // Only interleaved signed 16-bit or unsigned 8-bit sound gets marked; other formats pass
      // through untouched.
      marked_info_valid_ = caps && gst_audio_info_from_caps(&marked_info_, caps) &&
                           GST_AUDIO_INFO_LAYOUT(&marked_info_) == GST_AUDIO_LAYOUT_INTERLEAVED &&
                           (GST_AUDIO_INFO_FORMAT(&marked_info_) == GST_AUDIO_FORMAT_S16LE ||
                            GST_AUDIO_INFO_FORMAT(&marked_info_) == GST_AUDIO_FORMAT_U8);
    } else if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT) {
      const GstSegment* segment = nullptr;
      gst_event_parse_segment(event, &segment);
      source_segment_valid_ = segment != nullptr;
      if (segment) gst_segment_copy_into(segment, &source_segment_);
    }
    return;
  }
  GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  if (!buffer || !marked_info_valid_) return;
  // The capture time is worked out against the source element and the segment it sent, not the
  // appsink's.
  gst_element_ptr source(gst_pad_get_parent_element(pad));
  const std::optional<std::int64_t> captured = buffer_capture_ns(
      source.get(), source_segment_valid_ ? &source_segment_ : nullptr, GST_BUFFER_PTS(buffer));
  if (!captured) return;
  // A shared buffer is copied before writing, and the probe's data is replaced so that the marked
  // copy travels downstream.
  buffer = gst_buffer_make_writable(buffer);
  GST_PAD_PROBE_INFO_DATA(info) = buffer;
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_READWRITE)) return;
  const int frame_bytes = GST_AUDIO_INFO_BPF(&marked_info_);
  // The frame count is the mapped size over bytes per frame: 4096 bytes of stereo S16 are 1024
  // frames.
  if (frame_bytes > 0)
    time_strip::mark_tone(map.data, map.size / frame_bytes, GST_AUDIO_INFO_CHANNELS(&marked_info_),
                          GST_AUDIO_INFO_WIDTH(&marked_info_), GST_AUDIO_INFO_RATE(&marked_info_),
                          *captured);
  gst_buffer_unmap(buffer, &map);
}

void pipeline_delivery::paint(GstPad* pad, GstPadProbeInfo* info) {
  if (kind_ == source_kind::microphone) {
    mark_sound(pad, info);
    return;
  }
  if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
      GstCaps* caps = nullptr;
      gst_event_parse_caps(event, &caps);
      painted_info_valid_ = caps && gst_video_info_from_caps(&painted_info_, caps);
    }
    return;
  }
  GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  if (!buffer || !painted_info_valid_) return;
  const media_subtype layout = packed_layout(painted_info_);
  // Formats other than YUY2 and BGR pass unpainted.
  if (layout == media_subtype::other) return;
  // The source's own buffer is normally writable; a shared one is copied.
  buffer = gst_buffer_make_writable(buffer);
  GST_PAD_PROBE_INFO_DATA(info) = buffer;
  GstVideoFrame frame;
  if (!gst_video_frame_map(&frame, &painted_info_, buffer, GST_MAP_WRITE)) return;
  auto* pixels = static_cast<std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
  const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
  const int width = GST_VIDEO_FRAME_WIDTH(&frame);
  const int height = GST_VIDEO_FRAME_HEIGHT(&frame);
  // The running count rises by one with each frame painted here.
  paint_moving_mark(pixels, stride, width, height, layout, frames_painted_++);
  // The moment of capture, for watchers that measure the room's delay.
  time_strip::paint(pixels, stride, width, height,
                    layout == media_subtype::rgb24 ? time_strip::pixel_layout::bgr24
                                                   : time_strip::pixel_layout::yuy2,
                    time_strip::clock_ms());
  gst_video_frame_unmap(&frame);
}

GstBusSyncReply pipeline_delivery::on_bus_message(GstBus*, GstMessage* message, gpointer self) {
  switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR:
      from_reference(self).on_error(describe_error(message));
      break;
    case GST_MESSAGE_EOS:
      // A live device never ends by itself: its stream stopped.
      from_reference(self).on_error("the device ended its stream");
      break;
    default:
      break;
  }
  // Nothing reads the bus: everything is handled here, on the posting
  // thread, and a handler that drops a message releases it.
  gst_message_ptr dropped(message);
  // Dropping means no message ever reaches a bus queue, whatever its type.
  return GST_BUS_DROP;
}

void pipeline_delivery::on_error(const std::string& reason) {
  {
    std::lock_guard lock(startup_mutex_);
    // Before arm(), only the first error is kept, for startup_failed and arm to report; the sink
    // is not told.
    if (!armed_) {
      if (startup_error_.empty()) startup_error_ = reason;
      return;
    }
  }
  // exchange lets only the first failure through, even when errors race on several threads.
  if (failure_reported_.exchange(true)) return;
  gate_pass pass(gate_);
  // Holding a pass keeps close() from returning while the sink is being told.
  if (!pass || !sink_) return;  // stopped meanwhile: the sink hears nothing more
  gate_.refuse_further();
  sink_->device_failed(reason);
}

bool pipeline_delivery::startup_failed(std::string* reason) {
  std::lock_guard lock(startup_mutex_);
  if (startup_error_.empty()) return false;
  if (reason) *reason = startup_error_;
  return true;
}

bool pipeline_delivery::arm() {
  std::lock_guard lock(startup_mutex_);
  // arm() and on_error share this mutex, so each error lands either before arming, where it makes
  // arm fail, or after, where it goes to the sink.
  if (!startup_error_.empty()) return false;
  armed_ = true;
  return true;
}

}  // namespace capture_platform::gstreamer
