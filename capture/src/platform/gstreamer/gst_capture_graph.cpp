/*
 * Builds and runs a GStreamer pipeline that carries one capture source's samples to one sample
 * sink through an appsink. The host calls it in builder order: create_builder makes the pipeline
 * and its shared pipeline_delivery, bind_builder attaches the bus, add_source adds the source
 * element (with its encoder chain, if any), create_sink and add_sink prepare the appsink, and
 * connect links the format filter and any conversion between them. run then drives the pipeline to
 * PLAYING and arms delivery. stop closes delivery and returns the pipeline to NULL; each step
 * refuses to run out of order or twice.
 */
#include "platform/gstreamer/gst_capture_graph.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/gstreamer/async_state_change.h"
#include "platform/gstreamer/caps_capabilities.h"
#include "platform/gstreamer/converted_modes.h"
#include "platform/gstreamer/gst_capture_source.h"
#include "platform/gstreamer/gst_holders.h"
#include "platform/gstreamer/gst_runtime.h"
#include "platform/gstreamer/pipeline_delivery.h"

namespace capture_platform::gstreamer {
namespace {

// The appsink keeps at most this many samples, dropping the oldest, for
// the rare moment a callback has not yet taken the previous one.
constexpr const char* appsink_queue_length = "4";

// Sets properties given as text; false for a property the element lacks.
bool set_properties(GstElement* element,
                    const std::vector<std::pair<std::string, std::string>>& properties) {
  for (const auto& [name, value] : properties) {
    // A missing property ends the loop at once, and the properties before it stay set on the
    // element.
    if (!g_object_class_find_property(G_OBJECT_GET_CLASS(element), name.c_str())) return false;
    gst_util_set_object_arg(G_OBJECT(element), name.c_str(), value.c_str());
  }
  return true;
}

gst_element_ptr make_element(const std::string& factory, const char* name) {
  return adopt_floating(gst_element_factory_make(factory.c_str(), name));
}

gst_element_ptr make_caps_filter(const std::string& caps_text, const char* name) {
  // Empty text gives no filter without asking GStreamer, as does text it cannot parse, so callers
  // treat a null result as failure.
  gst_caps_ptr caps(caps_text.empty() ? nullptr : gst_caps_from_string(caps_text.c_str()));
  if (!caps) return nullptr;
  gst_element_ptr filter = make_element("capsfilter", name);
  if (filter) g_object_set(filter.get(), "caps", caps.get(), nullptr);
  return filter;
}

// Adds `elements` to `bin` and links them in order after `upstream` (null:
// the first is not linked upstream) and before `downstream` (null: none);
// on failure takes them out again.
bool add_linked(GstBin* bin, GstElement* upstream, const std::vector<gst_element_ptr>& elements,
                GstElement* downstream) {
  std::size_t added = 0;
  // Adding stops at the first null element or refused add. For three elements whose second is
  // null, added is 1: nothing is linked and only the first is taken out again.
  while (added < elements.size() && elements[added] && gst_bin_add(bin, elements[added].get()))
    ++added;
  bool linked = added == elements.size();
  GstElement* previous = upstream;
  for (std::size_t i = 0; i < elements.size() && linked; ++i) {
    // With no upstream, the first element is left unlinked at its input and becomes the one the
    // next element links to.
    if (previous) linked = gst_element_link(previous, elements[i].get());
    previous = elements[i].get();
  }
  if (linked && downstream) linked = gst_element_link(previous, downstream);
  if (!linked)
    for (std::size_t i = 0; i < added; ++i) gst_bin_remove(bin, elements[i].get());
  return linked;
}

class gst_capture_graph final : public i_capture_graph {
 public:
  // Stopping here returns the pipeline to NULL and joins any pending state change before the
  // members holding them are destroyed.
  ~gst_capture_graph() override { stop(); }

  int create_builder() override {
    // A second call keeps the existing pipeline and delivery.
    if (pipeline_) return ok;
    if (!ensure_gstreamer()) return e_fail;
    pipeline_ = adopt_floating(gst_pipeline_new(nullptr));
    if (!pipeline_) return e_fail;
    delivery_ = std::make_shared<pipeline_delivery>();
    return ok;
  }

  int bind_builder() override {
    if (!pipeline_) return e_fail;
    if (bus_) return ok;
    bus_.reset(gst_pipeline_get_bus(GST_PIPELINE(pipeline_.get())));
    if (!bus_) return e_fail;
    delivery_->attach_bus(bus_.get());
    return ok;
  }

  int add_source(std::shared_ptr<i_capture_source> source) override {
    auto ours = std::dynamic_pointer_cast<gst_capture_source>(source);
    // One source per graph, and only one this platform made, since its element and encoder
    // descriptions are read below.
    if (!ours || !pipeline_ || source_element_) return e_fail;
    std::vector<gst_element_ptr> elements;
    elements.push_back(make_element(ours->element().factory, "source"));
    if (!elements[0] || !set_properties(elements[0].get(), ours->element().properties))
      return e_fail;
    if (!ours->encoder().factory.empty()) {
      // An empty encoder_input_caps gives a null filter here, which add_linked then rejects.
      elements.push_back(make_caps_filter(ours->encoder_input_caps(), "raw"));
      elements.push_back(make_element(ours->encoder().factory, "encoder"));
      if (!elements.back() || !set_properties(elements.back().get(), ours->encoder().properties))
        return e_fail;
    }
    if (!add_linked(GST_BIN(pipeline_.get()), nullptr, elements, nullptr)) return e_fail;
    source_ = std::move(ours);
    // The last element is the source itself or its encoder. It takes its own reference because
    // elements.back() is moved into source_element_ or links_ below.
    source_output_ = add_reference(elements.back().get());
    source_element_ = std::move(elements[0]);
    for (std::size_t i = 1; i < elements.size(); ++i) links_.push_back(std::move(elements[i]));
    return ok;
  }

  // Succeeds only once both create_builder and bind_builder have.
  int query_media_control() override { return pipeline_ && bus_ ? ok : e_fail; }

  int find_stream_config() override {
    if (!source_output_) return e_fail;
    gst_pad_ptr pad(gst_element_get_static_pad(source_output_.get(), "src"));
    return pad ? ok : e_fail;
  }

  int create_sink(std::shared_ptr<i_sample_sink> sink) override {
    if (!sink || !delivery_ || appsink_) return e_fail;
    gst_element_ptr appsink = make_element("appsink", "sink");
    // sync false hands samples on as they arrive instead of pacing them by the clock; max-buffers
    // with drop keeps the newest few. Signals and the last-sample copy are off, as delivery takes
    // samples through its own attachment.
    if (!appsink || !set_properties(appsink.get(), {{"sync", "false"},
                                                    {"max-buffers", appsink_queue_length},
                                                    {"drop", "true"},
                                                    {"emit-signals", "false"},
                                                    {"enable-last-sample", "false"}}))
      return e_fail;
    delivery_->set_sink(std::move(sink));
    delivery_->attach_sink(appsink.get());
    appsink_ = std::move(appsink);
    return ok;
  }

  int add_sink() override {
    if (!pipeline_ || !appsink_ || sink_added_) return e_fail;
    if (!gst_bin_add(GST_BIN(pipeline_.get()), appsink_.get())) return e_fail;
    sink_added_ = true;
    return ok;
  }

  int connect() override {
    // Needs a source and an added sink, and links only once.
    if (connected_ || !source_element_ || !sink_added_) return e_fail;
    media_type type;
    // The format chosen by set_format, else the source's default capability; the sink must accept
    // it before anything is linked.
    if (source_->current_format(&type) != ok) return e_fail;
    if (!delivery_->sink()->check_media_type(type)) return e_fail;
    // Buffer-size properties go on the source element before it starts.
    if (!set_properties(source_element_.get(), source_->buffer_properties())) return e_fail;
    // The device's own format, then what converts it, on the streaming thread.
    std::vector<gst_element_ptr> elements;
    // The filter holds the device to the chosen format; for a converted mode, the decoder or
    // converter follows it, then a filter pinning the YUY2 result.
    elements.push_back(make_caps_filter(capture_filter_caps(type), "format"));
    if (!elements[0]) return e_fail;
    const conversion step = conversion_of(type);
    for (const std::string& factory : conversion_elements(step)) {
      elements.push_back(make_element(factory, nullptr));
      if (!elements.back()) return e_fail;
    }
    if (step != conversion::none) {
      elements.push_back(make_caps_filter(converted_caps(), "converted"));
      if (!elements.back()) return e_fail;
    }
    if (!add_linked(GST_BIN(pipeline_.get()), source_output_.get(), elements, appsink_.get()))
      return e_fail;
    delivery_->configure(source_->kind(), source_->sample_bytes());
    // The painter goes on the source element's own pad, so the mark reaches raw frames before any
    // encoder.
    if (source_->paints_mark() || source_->marks_tone()) {
      gst_pad_ptr pad(gst_element_get_static_pad(source_element_.get(), "src"));
      if (pad) delivery_->attach_painter(pad.get());
    }
    for (auto& element : elements) links_.push_back(std::move(element));
    connected_ = true;
    return ok;
  }

  int run() override {
    if (!connected_ || stopped_) return e_fail;
    // The state change runs asynchronously; the loop below polls it until run_timeout_ms passes.
    if (!state_change_.start(pipeline_.get(), GST_STATE_PLAYING)) return e_fail;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(run_timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
      // A startup error reported by delivery ends the wait at once.
      if (delivery_->startup_failed(nullptr)) return e_fail;
      GstStateChangeReturn result = GST_STATE_CHANGE_SUCCESS;
      const bool returned = state_change_.finished(&result);
      if (returned && result == GST_STATE_CHANGE_FAILURE) return e_fail;
      GstState current = GST_STATE_NULL;
      // Waits a little for an asynchronous change to complete.
      gst_element_get_state(pipeline_.get(), &current, nullptr, 20 * GST_MSECOND);
      // Success needs both the change call to have returned and the pipeline to be PLAYING;
      // delivery is armed only then.
      if (returned && current == GST_STATE_PLAYING) return delivery_->arm() ? ok : e_fail;
      // Once the change has returned, the 20 ms get_state wait paces the loop instead.
      if (!returned) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return e_fail;
  }

  void stop() override {
    // Closing delivery first keeps samples from reaching the sink while the pipeline shuts down.
    if (delivery_) delivery_->close();
    // Never reset, so a stopped graph cannot run again.
    stopped_ = true;
    if (pipeline_) gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
    // The change to NULL waited for any earlier change still in progress.
    state_change_.join();
  }

  std::int64_t unreadable_samples() override {
    return delivery_ ? delivery_->unreadable_samples() : 0;
  }

 private:
  // Used by the thread that drives the graph: the host's, or the one a stop
  // was left to; never by two at once.
  gst_element_ptr pipeline_;
  gst_bus_ptr bus_;
  std::shared_ptr<gst_capture_source> source_;
  gst_element_ptr source_element_;
  // What the source's samples leave from: its element, or its encoder.
  gst_element_ptr source_output_;
  // The elements between the source's element and the appsink.
  std::vector<gst_element_ptr> links_;
  gst_element_ptr appsink_;
  bool sink_added_ = false;
  bool connected_ = false;
  bool stopped_ = false;
  // Shared with the pipeline's callbacks.
  std::shared_ptr<pipeline_delivery> delivery_;
  async_state_change state_change_;
};

}  // namespace

std::unique_ptr<i_capture_graph> make_capture_graph() {
  return std::make_unique<gst_capture_graph>();
}

}  // namespace capture_platform::gstreamer
