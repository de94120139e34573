// The device logic against the scripted platform: the open steps and their
// codes, the lookup rule, start and stop, the queue of 20, the capture clock,
// the format negotiation of the camera and the microphone, and a stop that
// the platform does not finish.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "capture_results.h"
#include "devices/bounded_call.h"
#include "eventually.h"
#include "thread_refusals.h"
#include "fake_devices.h"

using namespace capture_test;
using namespace capture_platform;
using capture_platform::scripted::step;
using namespace std::chrono_literals;

namespace {

// The scripted platform returns this from a failed step; open_device replaces it with the step's
// own result code, while set_output_format hands it back unchanged.
constexpr int scripted_failure = -77;

// One row per failing open step; its name also names the generated test.
struct open_case {
  const char* name;
  step failing;
  int expected;
};

class open_steps : public ::testing::TestWithParam<open_case> {};

// Only the given step fails, so the result shows which code open_device reports for that step.
TEST_P(open_steps, each_failing_step_has_its_code) {
  fake_devices fake;
  fake.platform->fail(GetParam().failing, scripted_failure);
  EXPECT_EQ(fake.camera().open_device(L""), GetParam().expected);
}

// enumerate, display_name and bind all report lookup_failed; every other step has a code of its
// own.
INSTANTIATE_TEST_SUITE_P(
    codes, open_steps,
    ::testing::Values(open_case{"graph", step::create_graph, device_result::graph_failed},
                      open_case{"builder", step::create_builder, device_result::builder_failed},
                      open_case{"builder_bind", step::bind_builder, device_result::builder_bind_failed},
                      open_case{"enumerate", step::enumerate, device_result::lookup_failed},
                      open_case{"display_name", step::display_name, device_result::lookup_failed},
                      open_case{"bind", step::bind, device_result::lookup_failed},
                      open_case{"add_source", step::add_source, device_result::source_add_failed},
                      open_case{"media_control", step::query_media_control, device_result::media_control_failed},
                      open_case{"stream_config", step::find_stream_config, device_result::stream_config_failed},
                      open_case{"create_sink", step::create_sink, device_result::sink_create_failed},
                      open_case{"add_sink", step::add_sink, device_result::sink_add_failed}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(device_lookup, finds_devices_by_exact_path_or_takes_the_first) {
  fake_devices fake;
  // An empty path binds only the first camera, as bound_paths shows.
  EXPECT_EQ(fake.camera().open_device(L""), 0);
  EXPECT_EQ(fake.platform->bound_paths(), std::vector<std::wstring>{camera_path});

  EXPECT_EQ(fake.camera().open_device(second_camera_path), 0);
  EXPECT_EQ(fake.platform->bound_paths().back(), second_camera_path);

  // A path as list_devices hands it out, with its two NULs, opens its device.
  EXPECT_EQ(fake.camera().open_device(second_camera_path + std::wstring(2, L'\0')), 0);
  EXPECT_EQ(fake.platform->bound_paths().back(), second_camera_path);

  // Neither path matches a device exactly, so nothing is bound, and the open fails at add_source
  // instead of at lookup.
  EXPECT_EQ(fake.camera().open_device(L"FAKE:camera/0"), device_result::source_add_failed);
  EXPECT_EQ(fake.camera().open_device(L"fake:camera/9"), device_result::source_add_failed);
}

TEST(device_lookup, a_failed_bind_tries_no_further_device) {
  fake_devices fake;
  // Only the first camera's bind fails; the single bound path shows that open_device gives up
  // instead of trying the second device.
  fake.platform->fail(step::bind, scripted_failure, camera_path);
  EXPECT_EQ(fake.camera().open_device(L""), device_result::lookup_failed);
  EXPECT_EQ(fake.platform->bound_paths(), std::vector<std::wstring>{camera_path});
}

TEST(device_lookup, an_empty_category_finds_nothing) {
  // A platform with no devices added: as with an unmatched path, the open ends in
  // source_add_failed.
  auto platform = std::make_shared<scripted::scripted_platform>();
  fake_devices devices(platform);
  EXPECT_EQ(devices.camera().open_device(L""), device_result::source_add_failed);
}

TEST(device_start, codes_of_start_capture) {
  fake_devices fake;
  // A start before any open fails, and the stop after it must be harmless.
  EXPECT_EQ(fake.camera().start_capture(), device_result::connect_failed) << "never opened";
  fake.camera().stop_capture();

  ASSERT_EQ(fake.camera().open_device(L""), 0);
  ASSERT_EQ(fake.camera().start_capture(), 0);
  scripted::graph_probe graph = fake.running(device_category::video_input);
  // A second start while running is refused and leaves the running graph alone.
  EXPECT_EQ(fake.camera().start_capture(), device_result::connect_failed) << "already running";
  EXPECT_TRUE(graph.running());

  fake.camera().stop_capture();
  // stop_capture both stops and destroys the graph, so a start afterwards needs a new open.
  EXPECT_FALSE(graph.running());
  EXPECT_TRUE(graph.destroyed());
  EXPECT_EQ(fake.camera().start_capture(), device_result::connect_failed) << "after stop";
}

TEST(device_start, no_media_control_and_a_failed_run) {
  fake_devices fake;
  // The query answers, but gives no control.
  fake.platform->fail(step::query_media_control, 1);
  ASSERT_EQ(fake.camera().open_device(L""), 0);
  // The missing control shows only at start; the open above returned 0.
  EXPECT_EQ(fake.camera().start_capture(), device_result::no_media_control);
  fake.camera().stop_capture();
  // No graph is left alive, so stop frees the graph even after a failed start.
  EXPECT_EQ(fake.platform->live_graph_count(), 0u) << "a failed start is still closed by stop";

  fake.platform->clear_failures();
  fake.platform->fail(step::run, scripted_failure);
  ASSERT_EQ(fake.camera().open_device(L""), 0);
  EXPECT_EQ(fake.camera().start_capture(), device_result::run_failed);
  // The newest graph is the one this second open created.
  scripted::graph_probe graph = fake.platform->graph(fake.platform->graph_count() - 1);
  fake.camera().stop_capture();
  // A graph whose run failed still gets exactly one stop call before it is destroyed.
  EXPECT_EQ(graph.stop_calls(), 1);
  EXPECT_TRUE(graph.destroyed());

  fake.camera().stop_capture();
  EXPECT_EQ(graph.stop_calls(), 1) << "a second stop does nothing";
}

TEST(device_start, a_refused_connection_fails_the_start) {
  auto platform = std::make_shared<scripted::scripted_platform>();
  // The device offers only a video_info2 type; open succeeds, but the connection is refused at
  // start.
  media_type info2 = make_video_type(media_subtype::yuy2, 320, 240, 333333);
  info2.format = format_type::video_info2;
  platform->add_device(device_category::video_input, {L"v", L"v", {info2}});
  fake_devices devices(platform);
  ASSERT_EQ(devices.camera().open_device(L""), 0);
  EXPECT_EQ(devices.camera().start_capture(), device_result::connect_failed);
  devices.camera().stop_capture();
}

TEST(device_open, a_half_opened_device_is_released_by_the_next_open_and_at_destruction) {
  auto platform = std::make_shared<scripted::scripted_platform>();
  platform->add_device(device_category::video_input, {L"v", L"v", camera_formats()});
  {
    fake_devices devices(platform);
    platform->fail(step::add_sink, scripted_failure);
    // A failure at add_sink leaves the graph built so far alive.
    EXPECT_EQ(devices.camera().open_device(L""), device_result::sink_add_failed);
    EXPECT_EQ(platform->live_graph_count(), 1u);
    platform->clear_failures();
    // The successful reopen releases that graph first, so one graph is live, not two.
    EXPECT_EQ(devices.camera().open_device(L""), 0);
    EXPECT_EQ(platform->live_graph_count(), 1u) << "the earlier graph must be gone";
  }
  // Destroying the device at the end of the scope releases its last graph.
  EXPECT_EQ(platform->live_graph_count(), 0u);
}

// Starts the camera and returns its graph.
scripted::graph_probe started_camera(fake_devices& fake) {
  // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions that
  // return void.
  EXPECT_EQ(fake.camera().open_device(L""), 0);
  EXPECT_EQ(fake.camera().start_capture(), 0);
  return fake.running(device_category::video_input);
}

TEST(device_queue, keeps_the_newest_twenty_and_nothing_after_stop) {
  fake_devices fake;
  scripted::graph_probe graph = started_camera(fake);
  // 25 samples 10 ms apart, each filled with its own index so the queue order can be read back.
  for (int i = 0; i < 25; ++i) {
    fake.platform->advance(10);
    ASSERT_TRUE(graph.deliver(std::vector<std::uint8_t>(8, static_cast<std::uint8_t>(i))));
  }
  std::vector<int> firsts;
  for (capture_data d = fake.camera().get_capture_data(); d.data;
       d = fake.camera().get_capture_data())
    firsts.push_back(d.data[0]);
  // The queue holds 20: the five oldest, 0 to 4, are dropped, leaving 5 to 24 in order.
  ASSERT_EQ(firsts.size(), 20u);
  EXPECT_EQ(firsts.front(), 5);
  EXPECT_EQ(firsts.back(), 24);

  // An empty queue gives null data and size 0.
  capture_data empty = fake.camera().get_capture_data();
  EXPECT_EQ(empty.data, nullptr);
  EXPECT_EQ(empty.size, 0);

  fake.camera().stop_capture();
  // deliver returns false once the graph has been destroyed.
  EXPECT_FALSE(graph.deliver(std::vector<std::uint8_t>(8, 1))) << "the graph is gone";
  // As a streaming thread still inside its delivery would push it.
  sample_bytes_ptr late = allocate_sample_bytes(8);
  // The weak pointer shows whether the device freed the bytes or kept them.
  std::weak_ptr<std::uint8_t[]> watched = late;
  fake.camera().push_data(std::move(late), 8, 0, 0);
  EXPECT_EQ(fake.camera().get_capture_data().data, nullptr);
  EXPECT_TRUE(watched.expired()) << "a push after stop is freed, not queued";
}

TEST(device_queue, a_zero_length_sample_is_a_record) {
  fake_devices fake;
  scripted::graph_probe graph = started_camera(fake);
  // An empty sample is still queued with non-null data, so only null data marks an empty queue.
  ASSERT_TRUE(graph.deliver({}));
  capture_data d = fake.camera().get_capture_data();
  EXPECT_NE(d.data, nullptr);
  EXPECT_EQ(d.size, 0);
}

TEST(device_clock, video_is_stamped_100_ms_later_and_sound_as_it_arrives) {
  fake_devices fake;
  scripted::graph_probe video = started_camera(fake);
  ASSERT_EQ(fake.microphone().open_device(L""), 0);
  ASSERT_EQ(fake.microphone().start_capture(), 0);
  scripted::graph_probe audio = fake.running(device_category::audio_input);

  // The video sample 40 ms into the run is stamped 140, and the sound samples at 40 and 63 ms keep
  // those times.
  fake.platform->advance(40);
  video.deliver({1});
  audio.deliver({1, 2, 3, 4});
  fake.platform->advance(23);
  audio.deliver({1, 2, 3, 4});

  capture_data v = fake.camera().get_capture_data();
  EXPECT_EQ(v.start_time, 140);
  EXPECT_EQ(v.end_time, v.start_time);
  EXPECT_EQ(fake.microphone().get_capture_data().start_time, 40);
  EXPECT_EQ(fake.microphone().get_capture_data().start_time, 63) << "the arrival interval";
}

TEST(device_clock, samples_that_arrive_while_the_graph_starts_never_run_backwards) {
  fake_devices fake;
  // Two samples are delivered inside the run call, before start_capture returns, at 0 and 30 ms; a
  // third follows at 40 ms after it returns.
  fake.platform->on_run([&](const scripted::graph_probe& graph) {
    graph.deliver({1});
    fake.platform->advance(30);
    graph.deliver({2});
    fake.platform->advance(10);
  });
  started_camera(fake).deliver({3});
  std::vector<std::int64_t> times;
  for (capture_data d = fake.camera().get_capture_data(); d.data;
       d = fake.camera().get_capture_data())
    times.push_back(d.start_time);
  // That is 0, 30 and 40 plus the video's 100 ms, rising in the order the samples came.
  EXPECT_EQ(times, (std::vector<std::int64_t>{100, 130, 140}));
}

TEST(device_clock, each_start_counts_from_zero_again) {
  fake_devices fake;
  started_camera(fake);
  // The 5000 ms of the first run are not carried over: 7 ms into the second run gives 107, not
  // 5107.
  fake.platform->advance(5000);
  fake.camera().stop_capture();
  scripted::graph_probe graph = started_camera(fake);
  fake.platform->advance(7);
  graph.deliver({1});
  EXPECT_EQ(fake.camera().get_capture_data().start_time, 107);
}

TEST(device_stop, a_stop_the_platform_does_not_finish_returns_in_bounds) {
  fake_devices fake;
  scripted::graph_probe graph = started_camera(fake);
  // The platform's stop does not return until release_stops.
  fake.platform->hold_stops();
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(fake.camera().stop_capture(), 0);
  const auto took = std::chrono::steady_clock::now() - begin;
  // stop_capture waits about stop_wait and then returns anyway; the bounds allow 500 ms late and
  // 100 ms early.
  EXPECT_LT(took, dshow_capture::stop_wait + 500ms);
  EXPECT_GE(took, dshow_capture::stop_wait - 100ms);
  // The graph still streams, but nothing reaches the device any more.
  EXPECT_TRUE(graph.deliver({1, 2, 3}));
  // The device has let go of the graph: the platform still accepts the delivery, but nothing is
  // queued.
  EXPECT_EQ(fake.camera().get_capture_data().data, nullptr);
  fake.platform->release_stops();
  // Once released, the stop completes on the thread that ran it, within 10 s.
  EXPECT_TRUE(lrk::test::eventually([&] { return !graph.running(); }, 10s))
      << "the stop finished on its own thread";
}

// No thread to give, ever.
const lrk::test::thread_refusals no_thread(1);

TEST(device_stop, without_a_thread_to_bound_it_runs_on_the_callers_thread) {
  const std::thread::id caller = std::this_thread::get_id();
  std::thread::id ran_on;
  // With no thread to be had, run_bounded still runs the call, on the caller's own thread, and
  // reports true.
  EXPECT_TRUE(run_bounded([&] { ran_on = std::this_thread::get_id(); }, 10ms, no_thread));
  EXPECT_EQ(ran_on, caller);

  // A device given the same refusing launcher stops and destroys its graph inside stop_capture
  // itself.
  fake_devices fake(make_fake_platform(), no_thread);
  scripted::graph_probe graph = started_camera(fake);
  EXPECT_EQ(fake.camera().stop_capture(), 0);
  EXPECT_FALSE(graph.running());
  EXPECT_TRUE(graph.destroyed());
}

TEST(device_stop, a_running_device_destroyed_without_a_thread_stops_its_graph) {
  auto platform = make_fake_platform();
  host_events events;
  counting_target target;
  // Built directly instead of through fake_devices, so that its destructor is the only thing that
  // stops the graph.
  auto camera = std::make_unique<video_capture>(platform, events, target, no_thread);
  ASSERT_EQ(camera->open_device(L""), 0);
  ASSERT_EQ(camera->start_capture(), 0);
  const scripted::graph_probe graph = running_graph(*platform, device_category::video_input);
  camera.reset();  // its destructor stops it: no exception may leave it
  // The destructor alone made exactly one stop call.
  EXPECT_EQ(graph.stop_calls(), 1);
  EXPECT_TRUE(graph.destroyed());
}

TEST(device_failure, is_kept_for_the_poll_thread_once) {
  fake_devices fake;
  started_camera(fake).fail_device("unplugged");
  // A device failure is handed out once; the second take finds none.
  EXPECT_EQ(fake.camera().take_failure(), std::optional<std::string>("unplugged"));
  EXPECT_EQ(fake.camera().take_failure(), std::nullopt);
}

TEST(device_failure, of_a_run_nobody_polled_is_not_reported_in_the_next) {
  fake_devices fake;
  started_camera(fake).fail_device("unplugged");
  fake.camera().stop_capture();
  started_camera(fake);
  // A failure nobody took before the run stopped is dropped, so the next run starts clean.
  EXPECT_EQ(fake.camera().take_failure(), std::nullopt);
}

// ---- the camera's negotiation

TEST(camera_format, logs_the_acceptable_formats_and_sets_the_chosen_one) {
  auto platform = std::make_shared<scripted::scripted_platform>();
  media_type info2 = make_video_type(media_subtype::yuy2, 640, 480, 333333);
  info2.format = format_type::video_info2;
  // Of these, only the last two are logged as acceptable, with frame time 0 shown as fps 5 and
  // 333334 as fps 29; the MJPEG and video_info2 types are passed over.
  platform->add_device(device_category::video_input,
                       {L"v",
                        L"v",
                        {make_video_type(media_subtype::mjpg, 1280, 720, 333333), info2,
                         make_video_type(media_subtype::yuy2, 320, 240, 0),
                         make_video_type(media_subtype::rgb24, 640, 480, 333334)}});
  fake_devices devices(platform);
  recording_callback& host = devices.host;
  const int request[3] = {0, 640, 480};
  devices.camera().set_capture_param(request);
  ASSERT_EQ(devices.camera().open_device(L""), 0);
  EXPECT_EQ(devices.camera().set_output_format(), 0);

  std::vector<std::string> texts;
  for (const log_line& l : host.lines()) texts.push_back(l.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"video cap device w:320, h:240, fps:5",
                                             "video cap device w:640, h:480, fps:29",
                                             "set output video format by w:640, h:480, fps=20!"}));
  EXPECT_EQ(host.notices(), (std::vector<format_notice>{{true, 640, 480, 24}}));
  ASSERT_EQ(devices.camera().start_capture(), 0);
  std::optional<media_type> connected = platform->running_graph(device_category::video_input)->connected_type();
  ASSERT_TRUE(connected);
  EXPECT_EQ(connected->avg_time_per_frame, 500000) << "the requested 20 fps, the device's size";
  // The chosen 640 x 480 type is the rgb24 one, the only acceptable type of that size.
  EXPECT_EQ(connected->subtype, media_subtype::rgb24);
  devices.camera().stop_capture();
}

TEST(camera_format, nothing_acceptable_and_a_refused_format) {
  auto platform = std::make_shared<scripted::scripted_platform>();
  // One device offers only MJPEG, the other the usual camera formats; each is opened by its path.
  platform->add_device(device_category::video_input,
                       {L"jpeg", L"jpeg", {make_video_type(media_subtype::mjpg, 640, 480, 333333)}});
  platform->add_device(device_category::video_input, {L"raw", L"raw", camera_formats()});
  fake_devices devices(platform);
  recording_callback& host = devices.host;

  ASSERT_EQ(devices.camera().open_device(L"jpeg"), 0);
  // With nothing acceptable, set_output_format fails with e_fail and leaves no output type.
  EXPECT_EQ(devices.camera().set_output_format(), e_fail);
  EXPECT_EQ(host.formats(0), std::vector<std::string>{"no video cap device finded!"});
  EXPECT_FALSE(devices.camera().output_type());

  ASSERT_EQ(devices.camera().open_device(L"raw"), 0);
  platform->fail(step::set_format, scripted_failure);
  // A refused set_format returns the platform's own code, logs the failure and announces no
  // format.
  EXPECT_EQ(devices.camera().set_output_format(), scripted_failure);
  EXPECT_EQ(host.formats(0).back(), "set output video format failed!");
  EXPECT_TRUE(host.notices().empty());
}

// ---- the microphone's negotiation and buffers

TEST(microphone_format, exact_match_then_a_request_without_match_keeps_no_old_choice) {
  fake_devices fake;
  const int stereo[4] = {44100, 2, 16, 64000};
  fake.microphone().set_capture_param(stereo);
  ASSERT_EQ(fake.microphone().open_device(L""), 0);
  // An exact match sets the format and announces it once.
  EXPECT_EQ(fake.microphone().set_output_format(), 0);
  EXPECT_EQ(fake.host.texts_starting("set output audio format").back(),
            "set output audio format by chn:2, sps:44100, bps=16!");
  ASSERT_TRUE(fake.microphone().output_type());
  EXPECT_EQ(fake.host.notices().size(), 1u);

  // 22050 Hz finds no match: set_output_format still returns 0, but the earlier choice is dropped
  // and the device runs in its current format.
  const int unusual[4] = {22050, 2, 16, 64000};
  fake.microphone().set_capture_param(unusual);
  ASSERT_EQ(fake.microphone().open_device(L""), 0);
  EXPECT_EQ(fake.microphone().set_output_format(), 0);
  EXPECT_FALSE(fake.microphone().output_type());
  EXPECT_EQ(state_formats(fake.host).back(),
            "audio capture runs in the device's current format chn:%d, sps:%d, bps:%d");
  // The no-match message is the second-to-last entry in this log list.
  EXPECT_EQ(fake.host.formats(0).end()[-2], "no audio cap device finded!");
  EXPECT_EQ(fake.host.notices().size(), 1u) << "the old choice is not announced again";
  // What the device delivers without a match is its current format.
  std::optional<media_type> delivered = fake.microphone().encodable_format();
  ASSERT_TRUE(delivered);
  EXPECT_EQ(delivered->samples_per_sec, 44100);
  EXPECT_EQ(delivered->channels, 2);
}

TEST(microphone_format, record_buffers_hold_whole_encoder_frames) {
  struct {
    int channels, bits, frame_size, bytes;
  } rows[] = {{2, 16, 1152, 4608}, {1, 16, 1152, 2304}, {2, 16, 1024, 4096}, {2, 8, 1024, 2048}};
  for (const auto& r : rows) {
    fake_devices fake;
    const int request[4] = {44100, r.channels, r.bits, 64000};
    fake.microphone().set_capture_param(request);
    ASSERT_EQ(fake.microphone().open_device(L""), 0);
    fake.microphone().set_output_format();
    EXPECT_EQ(fake.microphone().set_record_buffer(r.frame_size), 0);
    EXPECT_EQ(fake.host.texts_starting("audio record buffer").back(),
              "audio record buffer set to:" + std::to_string(r.bytes) + " bytes");
    ASSERT_EQ(fake.microphone().start_capture(), 0);
    // The running graph is given the same size as its suggested buffer.
    EXPECT_EQ(fake.running(device_category::audio_input).suggested_buffer_size(), r.bytes);
  }
}

TEST(microphone_format, no_format_no_buffer_sizing_and_no_output_fails) {
  fake_devices fake;
  // With no format chosen, set_record_buffer sizes nothing, logs nothing and still returns 0.
  EXPECT_EQ(fake.microphone().set_record_buffer(1024), 0);
  EXPECT_TRUE(fake.host.texts_starting("audio record buffer").empty());

  auto platform = std::make_shared<scripted::scripted_platform>();
  scripted::scripted_device pinless{L"m", L"m", microphone_formats()};
  // A device with no output: after open and format, set_record_buffer fails with -1.
  pinless.has_output = false;
  platform->add_device(device_category::audio_input, pinless);
  fake_devices devices(platform);
  ASSERT_EQ(devices.microphone().open_device(L""), 0);
  devices.microphone().set_output_format();
  EXPECT_EQ(devices.microphone().set_record_buffer(1024), -1);
}

}  // namespace
