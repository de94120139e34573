// Samples whose memory cannot be read, between readable ones, through the
// delivery a graph puts behind its appsink: memory whose map fails (an
// allocator that refuses every map, as a driver's memory can) and a frame
// shorter than its caps say. They are dropped and counted; the sink gets
// exactly the readable ones, never a blank picture or silence in their place.
#include <gst/app/gstappsrc.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/gstreamer/gst_holders.h"
#include "platform/gstreamer/gst_runtime.h"
#include "platform/gstreamer/pipeline_delivery.h"
#include "recording_sink.h"

namespace {

using namespace capture_platform;
using namespace capture_platform::gstreamer;
using namespace capture_gst_test;
using namespace std::chrono_literals;

// An allocator whose memory holds no bytes and refuses every map; shares of
// it (the re-chunking cuts buffers) refuse too.
GstMemory* new_unmappable(GstAllocator* allocator, GstMemory* parent, gsize maxsize, gsize offset,
                          gsize size) {
  GstMemory* memory = g_new0(GstMemory, 1);
  gst_memory_init(memory, parent ? GST_MEMORY_FLAG_READONLY : static_cast<GstMemoryFlags>(0),
                  allocator, parent, maxsize, 0, offset, size);
  return memory;
}

GstMemory* unmappable_alloc(GstAllocator* allocator, gsize size, GstAllocationParams*) {
  return new_unmappable(allocator, nullptr, size, 0, size);
}
void unmappable_free(GstAllocator*, GstMemory* memory) { g_free(memory); }
gpointer unmappable_map(GstMemory*, gsize, GstMapFlags) { return nullptr; }
void unmappable_unmap(GstMemory*) {}
GstMemory* unmappable_share(GstMemory* memory, gssize offset, gssize size) {
  GstMemory* parent = memory->parent ? memory->parent : memory;
  if (size < 0) size = static_cast<gssize>(memory->size) - offset;
  return new_unmappable(memory->allocator, parent, memory->maxsize,
                        memory->offset + static_cast<gsize>(offset), static_cast<gsize>(size));
}

GstAllocator* unmappable_allocator() {
  static GstAllocator* const allocator = [] {
    const GType type = g_type_register_static_simple(
        GST_TYPE_ALLOCATOR, "CastbayTestUnmappableAllocator", sizeof(GstAllocatorClass),
        [](gpointer klass, gpointer) {
          GST_ALLOCATOR_CLASS(klass)->alloc = unmappable_alloc;
          GST_ALLOCATOR_CLASS(klass)->free = unmappable_free;
        },
        sizeof(GstAllocator),
        [](GTypeInstance* instance, gpointer) {
          auto* self = reinterpret_cast<GstAllocator*>(instance);
          self->mem_type = "CastbayTestUnmappable";
          self->mem_map = unmappable_map;
          self->mem_unmap = unmappable_unmap;
          self->mem_share = unmappable_share;
          GST_OBJECT_FLAG_SET(self, GST_ALLOCATOR_FLAG_CUSTOM_ALLOC);
        },
        static_cast<GTypeFlags>(0));
    // Kept for the whole process, as allocators are.
    return static_cast<GstAllocator*>(gst_object_ref_sink(g_object_new(type, nullptr)));
  }();
  return allocator;
}

// What the test pushes: readable bytes of one value, memory that cannot be
// mapped, or a buffer of readable bytes shorter than a frame.
enum class kind { readable, unmappable };
struct pushed {
  kind what;
  int bytes;
  std::uint8_t value = 0;
};

GstBuffer* make_buffer(const pushed& p) {
  if (p.what == kind::unmappable) {
    GstBuffer* buffer = gst_buffer_new();
    gst_buffer_append_memory(buffer, gst_allocator_alloc(unmappable_allocator(),
                                                         static_cast<gsize>(p.bytes), nullptr));
    return buffer;
  }
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, static_cast<gsize>(p.bytes), nullptr);
  gst_buffer_memset(buffer, 0, p.value, static_cast<gsize>(p.bytes));
  return buffer;
}

struct delivery_row {
  const char* name;
  const char* caps;
  source_kind source;
  int sample_bytes;  // sound: the size of every sample handed on (0: as cut)
  std::vector<pushed> buffers;
  // What reaches the sink: each sample's size and the one value it holds.
  std::vector<std::pair<int, std::uint8_t>> delivered;
  std::int64_t dropped;
};

void PrintTo(const delivery_row& row, std::ostream* out) { *out << row.name; }

// appsrc ! appsink, with a delivery hooked to the appsink as a graph hooks it.
class unreadable_samples : public ::testing::TestWithParam<delivery_row> {};

TEST_P(unreadable_samples, are_dropped_and_counted_and_never_delivered_as_zeros) {
  const delivery_row row = GetParam();
  ASSERT_TRUE(ensure_gstreamer());
  gst_element_ptr pipeline = adopt_floating(gst_pipeline_new(nullptr));
  gst_element_ptr source = adopt_floating(gst_element_factory_make("appsrc", nullptr));
  gst_element_ptr appsink = adopt_floating(gst_element_factory_make("appsink", nullptr));
  ASSERT_TRUE(pipeline && source && appsink);
  gst_caps_ptr caps(gst_caps_from_string(row.caps));
  ASSERT_TRUE(caps);
  g_object_set(source.get(), "caps", caps.get(), "format", GST_FORMAT_TIME, nullptr);
  g_object_set(appsink.get(), "sync", FALSE, nullptr);
  gst_bin_add_many(GST_BIN(pipeline.get()), source.get(), appsink.get(), nullptr);
  ASSERT_TRUE(gst_element_link(source.get(), appsink.get()));

  auto sink = std::make_shared<recording_sink>();
  auto delivery = std::make_shared<pipeline_delivery>();
  delivery->set_sink(sink);
  delivery->configure(row.source, row.sample_bytes);
  delivery->attach_sink(appsink.get());
  ASSERT_NE(gst_element_set_state(pipeline.get(), GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  for (const pushed& p : row.buffers)
    ASSERT_EQ(gst_app_src_push_buffer(GST_APP_SRC(source.get()), make_buffer(p)), GST_FLOW_OK);
  ASSERT_EQ(gst_app_src_end_of_stream(GST_APP_SRC(source.get())), GST_FLOW_OK);
  // Every buffer has passed the delivery once the end of stream reached the
  // appsink, which hands samples on in order.
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  while (!gst_app_sink_is_eos(GST_APP_SINK(appsink.get())) &&
         std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(gst_app_sink_is_eos(GST_APP_SINK(appsink.get())));
  delivery->close();
  gst_element_set_state(pipeline.get(), GST_STATE_NULL);

  const auto samples = sink->samples();
  ASSERT_EQ(samples.size(), row.delivered.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    SCOPED_TRACE("sample " + std::to_string(i));
    EXPECT_EQ(samples[i].size, row.delivered[i].first);
    const std::vector<std::uint8_t> expected(static_cast<std::size_t>(row.delivered[i].first),
                                             row.delivered[i].second);
    EXPECT_EQ(samples[i].bytes, expected);
  }
  EXPECT_EQ(delivery->unreadable_samples(), row.dropped);
}

constexpr int frame = 160 * 120 * 2;  // YUY2 160x120

INSTANTIATE_TEST_SUITE_P(
    samples, unreadable_samples,
    ::testing::Values(
        delivery_row{"yuy2_frames",
                     "video/x-raw, format=(string)YUY2, width=(int)160, height=(int)120, "
                     "framerate=(fraction)30/1",
                     source_kind::camera,
                     0,
                     {{kind::readable, frame, 0x51},
                      {kind::unmappable, frame},
                      {kind::readable, frame / 2, 0x52},  // shorter than its caps say
                      {kind::readable, frame, 0x53}},
                     {{frame, 0x51}, {frame, 0x53}},
                     2},
        delivery_row{"jpeg_as_bytes",
                     "image/jpeg, width=(int)160, height=(int)120, framerate=(fraction)30/1",
                     source_kind::camera,
                     0,
                     {{kind::readable, 3000, 0x61},
                      {kind::unmappable, 2500},
                      {kind::readable, 2000, 0x62}},
                     {{3000, 0x61}, {2000, 0x62}},
                     1},
        delivery_row{"sound_as_cut",
                     "audio/x-raw, format=(string)S16LE, layout=(string)interleaved, "
                     "rate=(int)44100, channels=(int)2",
                     source_kind::microphone,
                     0,
                     {{kind::readable, 4096, 0x71},
                      {kind::unmappable, 4096},
                      {kind::readable, 4096, 0x72}},
                     {{4096, 0x71}, {4096, 0x72}},
                     1},
        // Samples of 1024 bytes cut across the buffers: the two that hold
        // part of the unmappable one are lost whole.
        delivery_row{"sound_rechunked",
                     "audio/x-raw, format=(string)S16LE, layout=(string)interleaved, "
                     "rate=(int)44100, channels=(int)2",
                     source_kind::microphone,
                     1024,
                     {{kind::readable, 1536, 0x81},
                      {kind::unmappable, 1024},
                      {kind::readable, 1536, 0x82}},
                     {{1024, 0x81}, {1024, 0x82}},
                     2}),
    [](const ::testing::TestParamInfo<delivery_row>& info) { return std::string(info.param.name); });

}  // namespace
