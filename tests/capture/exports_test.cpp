// libcastbay.so shows the host only its interface: the interface classes and
// the two exported functions; everything else, FFmpeg glue included, stays
// hidden.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "castbay/live_av_capture.h"
#include "eventually.h"
#include "temp_dir.h"

TEST(castbay_exports, only_the_interface_is_visible) {
  const std::string command =
      std::string("nm -D --defined-only --demangle '") + CASTBAY_LIBRARY_PATH + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  int exported = 0;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe)) {
    const std::string symbol(line);
    // Symbols the toolchain adds to every shared object.
    if (symbol.find(" _init") != std::string::npos || symbol.find(" _fini") != std::string::npos ||
        symbol.find(" A ") != std::string::npos)
      continue;
    ++exported;
    EXPECT_TRUE(symbol.find("i_live_av_capture") != std::string::npos ||
                symbol.find("create_cap_manager") != std::string::npos ||
                symbol.find("free_cap_manager") != std::string::npos)
        << "exported: " << symbol;
  }
  EXPECT_EQ(pclose(pipe), 0);
  EXPECT_GT(exported, 0);
}

namespace {
// A host callback that says when it is destroyed.
class counted_callback final : public i_live_av_capture_callback {
 public:
  explicit counted_callback(int* destroyed) : destroyed_(destroyed) {}
  ~counted_callback() override { ++*destroyed_; }
  void on_video_format(int, int, int) override {}
  void on_audio_format(int, int, int) override {}
  void on_video_frame(unsigned char*, int) override {}
  void on_audio_frame(unsigned char*, int) override {}
  void on_log(int, std::string, ...) override { ++logs; }
  void on_status(int) override {}
  void clean() override {}
  int logs = 0;

 private:
  int* destroyed_;
};
}  // namespace

TEST(castbay_exports, free_cap_manager_destroys_the_callback_once_and_leaves_the_manager) {
  int destroyed = 0;
  i_live_av_capture* manager = create_cap_manager();
  ASSERT_NE(manager, nullptr);
  auto* callback = new counted_callback(&destroyed);
  manager->set_callback(callback);
  // Nothing was asked for: the room fails, and its messages reach the host.
  EXPECT_EQ(manager->host_room("rtmp://127.0.0.1:1/live/x"), castbay_room_nothing_enabled);
  EXPECT_GT(callback->logs, 0);
  free_cap_manager(manager);
  EXPECT_EQ(destroyed, 1);
  // The callback is gone from the manager: no message goes anywhere.
  EXPECT_EQ(manager->host_room(nullptr), castbay_room_nothing_enabled);
  free_cap_manager(manager);
  EXPECT_EQ(destroyed, 1);
  delete manager;
}

namespace {
// What a host callback saw, kept outside it so that it can be read after
// the callback was destroyed.
struct callback_trace {
  std::atomic<int> frames{0};
  std::atomic<int> in_call{0};
  std::atomic<bool> destroyed{false};
  std::atomic<int> busy_when_destroyed{-1};
  std::atomic<int> frames_during_destruction{-1};
};

class traced_callback final : public i_live_av_capture_callback {
 public:
  explicit traced_callback(std::shared_ptr<callback_trace> trace) : trace_(std::move(trace)) {}
  ~traced_callback() override {
    trace_->busy_when_destroyed = trace_->in_call.load();
    // A poll thread still running would deliver within this pause.
    const int before = trace_->frames;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    trace_->frames_during_destruction = trace_->frames - before;
    trace_->destroyed = true;
  }
  void on_video_format(int, int, int) override {}
  void on_audio_format(int, int, int) override {}
  void on_video_frame(unsigned char*, int) override {
    ++trace_->in_call;
    ++trace_->frames;
    --trace_->in_call;
  }
  void on_audio_frame(unsigned char*, int) override {}
  void on_log(int, std::string, ...) override {}
  void on_status(int) override {}
  void clean() override {}

 private:
  std::shared_ptr<callback_trace> trace_;
};
}  // namespace

TEST(castbay_exports, free_cap_manager_stops_a_running_room_before_it_destroys_the_callback) {
  lrk::test::temp_dir dir;
  auto trace = std::make_shared<callback_trace>();
  i_live_av_capture* manager = create_cap_manager();
  manager->set_callback(new traced_callback(trace));
  manager->set_device_names(castbay_test_camera_path, L"");
  manager->set_video_param(320, 240, 30);
  ASSERT_EQ(manager->host_room(dir.file("room.flv").c_str()), castbay_room_ok);
  ASSERT_TRUE(lrk::test::eventually([&] { return trace->frames >= 5; }, std::chrono::seconds(20)));

  free_cap_manager(manager);
  ASSERT_TRUE(trace->destroyed);
  EXPECT_EQ(trace->busy_when_destroyed, 0) << "a frame was being delivered to it";
  EXPECT_EQ(trace->frames_during_destruction, 0) << "the poll thread still ran";
  const int frames = trace->frames;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(trace->frames, frames) << "called after it was destroyed";
  delete manager;
  EXPECT_GT(std::filesystem::file_size(dir.file("room.flv")), 0u);
}
