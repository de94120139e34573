// The publisher against a real nginx reached by a host name whose lookup the
// test controls: this executable defines getaddrinfo, which every library in
// the process (FFmpeg's TCP open too) then calls. Names under ".lrk.test"
// resolve to 127.0.0.1, and while the test holds the resolver they hang, as
// a DNS server that does not answer makes them. Opening and closing stay
// within their bounds; a hung name has one lookup running at a time, and few
// names at once; a name's later addresses are tried when the first refuses;
// the server still sees the name the host gave.
#include <dlfcn.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "eventually.h"
#include "loopback_listener.h"
#include "media_readback.h"
#include "poll_stand_in.h"
#include "publish/address_resolver.h"
#include "publish_feed.h"
#include "publisher_rig.h"
#include "time_of.h"
#include "rtmp_server.h"
#include "tcp_relay.h"

namespace {

// The resolver the test controls.
struct test_resolver {
  std::mutex mutex;
  std::condition_variable changed;
  // Guarded by mutex.
  bool holding = false;
  int calls = 0;
  int running = 0;
  int most_running = 0;

  void hold(bool on) {
    {
      std::lock_guard lock(mutex);
      holding = on;
      if (on) most_running = running;
    }
    changed.notify_all();
  }
  int calls_so_far() {
    std::lock_guard lock(mutex);
    return calls;
  }
  int most_at_once() {
    std::lock_guard lock(mutex);
    return most_running;
  }
  bool wait_until_none_running() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), [&] { return running == 0; });
  }
};

test_resolver& resolver() {
  // Never destroyed: a lookup the library left behind may still be in it.
  static auto* instance = new test_resolver;
  return *instance;
}

bool is_test_name(const char* node) {
  const std::string name = node ? node : "";
  const std::string suffix = ".lrk.test";
  return name.size() > suffix.size() &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** result) {
  using function = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
  static const auto system = reinterpret_cast<function>(dlsym(RTLD_NEXT, "getaddrinfo"));
  if (!is_test_name(node)) return system(node, service, hints, result);
  test_resolver& test = resolver();
  {
    std::unique_lock lock(test.mutex);
    ++test.calls;
    test.most_running = std::max(test.most_running, ++test.running);
    test.changed.notify_all();
    // Longer than any bound of the publisher, not forever: a lookup left
    // behind ends before the process does.
    test.changed.wait_for(lock, std::chrono::seconds(15), [&] { return !test.holding; });
    --test.running;
    test.changed.notify_all();
  }
  if (std::string(node).rfind("dual.", 0) != 0) return system("127.0.0.1", service, hints, result);
  // An IPv6 address first, where the test's server does not listen, as
  // "localhost" often resolves.
  addrinfo* first = nullptr;
  if (const int failed = system("::1", service, hints, &first)) return failed;
  addrinfo* last = first;
  while (last->ai_next) last = last->ai_next;
  if (const int failed = system("127.0.0.1", service, hints, &last->ai_next)) {
    freeaddrinfo(first);
    return failed;
  }
  *result = first;
  return 0;
}

namespace {

using namespace capture_test;
using namespace std::chrono_literals;
using lrk::test::eventually;
using lrk::test::time_of;

class name_resolution : public ::testing::Test {
 protected:
  void TearDown() override {
    resolver().hold(false);
    EXPECT_TRUE(resolver().wait_until_none_running());
  }
};

std::string named_url(int port, const std::string& name = "room.lrk.test") {
  return "rtmp://" + name + ":" + std::to_string(port) + "/live/room";
}

TEST_F(name_resolution, an_open_whose_name_hangs_fails_within_the_open_bound) {
  lrk::test::rtmp_server server;
  publisher_rig rig;
  configure(rig.publisher, small_room());
  resolver().hold(true);
  const int before = resolver().calls_so_far();
  int result = 0;
  const auto took = time_of([&] { result = rig.publisher.open_device(named_url(server.port()).c_str()); });
  EXPECT_NE(result, 0);
  EXPECT_LT(took, publish_open_timeout + 2s);
  EXPECT_EQ(resolver().calls_so_far() - before, 1) << "the name was looked up";
  rig.publisher.close();
}

TEST_F(name_resolution, closing_while_a_reconnect_resolves_returns_within_the_close_bound) {
  lrk::test::rtmp_server server;
  lrk::test::tcp_relay relay(server.port());
  publisher_rig rig;
  const media_plan plan = small_room();
  configure(rig.publisher, plan);
  ASSERT_EQ(rig.publisher.open_device(named_url(relay.port()).c_str()), 0);
  poll_stand_in poll(rig.publisher, plan);
  ASSERT_TRUE(eventually([&] { return poll.frames() > 10; }, 10s));

  resolver().hold(true);
  const int before = resolver().calls_so_far();
  relay.cut();
  // An attempt is now inside the lookup of the name.
  ASSERT_TRUE(eventually([&] { return resolver().calls_so_far() > before; }, 30s));
  poll.stop();  // the manager stops its poll thread first
  EXPECT_LT(time_of([&] { rig.publisher.close(); }), publish_close_timeout);
}

TEST_F(name_resolution, a_hung_name_has_one_lookup_running_and_few_names_run_at_once) {
  resolver().hold(true);
  const int before = resolver().calls_so_far();
  // Attempts that give up after a moment each, as attempts that reach their
  // bound do.
  auto attempt = [](const std::string& url) {
    const auto give_up = std::chrono::steady_clock::now() + 100ms;
    struct bound {
      std::chrono::steady_clock::time_point at;
      static int passed(void* self) {
        return std::chrono::steady_clock::now() > static_cast<bound*>(self)->at ? 1 : 0;
      }
    } until{give_up};
    return resolve_connect_target(url, AVIOInterruptCB{&bound::passed, &until});
  };
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(attempt(named_url(1935, "hung.lrk.test")));
  EXPECT_EQ(resolver().calls_so_far() - before, 1);

  // Other names, each hung too: only so many lookups are left running; the
  // rest are refused without one.
  for (int i = 0; i < max_running_lookups + 3; ++i)
    EXPECT_FALSE(attempt(named_url(1935, "other" + std::to_string(i) + ".lrk.test")));
  EXPECT_EQ(resolver().calls_so_far() - before, max_running_lookups);
  EXPECT_EQ(resolver().most_at_once(), max_running_lookups);

  // Once the resolver answers, the lookups end and a name resolves again.
  resolver().hold(false);
  ASSERT_TRUE(resolver().wait_until_none_running());
  std::optional<connect_target> target;
  ASSERT_TRUE(eventually([&] { return (target = attempt(named_url(1935, "hung.lrk.test"))).has_value(); }, 10s));
  EXPECT_EQ(target->urls, std::vector<std::string>{"rtmp://127.0.0.1:1935/live/room"});
}

TEST_F(name_resolution, a_name_whose_first_address_refuses_connects_to_the_next) {
  lrk::test::rtmp_server server;  // IPv4 only
  publisher_rig rig;
  const media_plan plan = small_room();
  configure(rig.publisher, plan);
  ASSERT_EQ(rig.publisher.open_device(named_url(server.port(), "dual.lrk.test").c_str()), 0);
  poll_stand_in poll(rig.publisher, plan);
  rtmp_subscriber reader(server.url("room"));
  const media_readback media = reader.finish(30, 3s, 20s);
  poll.stop();
  EXPECT_FALSE(media.of(AVMEDIA_TYPE_VIDEO).empty());
  EXPECT_EQ(rig.publisher.close(), 0);
}

// nginx's on_publish hook: lets every publisher in and keeps the form each
// request carried.
class recording_gate {
 public:
  recording_gate() : listener_(lrk::test::listen_on_loopback("recording_gate", 8)) {
    thread_ = std::thread([this] { run(); });
  }
  ~recording_gate() {
    wake_.send(lrk::test::wake_pipe::stop);
    thread_.join();
    close(listener_.fd);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(listener_.port) + "/publish"; }
  std::vector<std::string> forms() {
    std::lock_guard lock(mutex_);
    return forms_;
  }

 private:
  void run() {
    for (;;) {
      pollfd fds[2] = {{wake_.read_end(), POLLIN, 0}, {listener_.fd, POLLIN, 0}};
      if (poll(fds, 2, 1000) < 0) continue;
      if (fds[0].revents) return;
      if (!(fds[1].revents & POLLIN)) continue;
      const int client = accept(listener_.fd, nullptr, nullptr);
      if (client < 0) continue;
      // The headers, then as much body as they announce.
      std::string request;
      char buffer[4096];
      pollfd in{client, POLLIN, 0};
      auto complete = [&] {
        const std::size_t end = request.find("\r\n\r\n");
        if (end == std::string::npos) return false;
        const std::size_t length_at = request.find("Content-Length: ");
        const std::size_t length =
            length_at < end ? std::stoul(request.substr(length_at + 16)) : 0;
        return request.size() >= end + 4 + length;
      };
      while (!complete() && poll(&in, 1, 2000) > 0) {
        const ssize_t n = recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      {
        std::lock_guard lock(mutex_);
        const std::size_t end = request.find("\r\n\r\n");
        forms_.push_back(end == std::string::npos ? request : request.substr(end + 4));
      }
      const std::string answer = "HTTP/1.0 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      (void)send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
      close(client);
    }
  }

  lrk::test::loopback_listener listener_;
  lrk::test::wake_pipe wake_{"recording_gate"};
  std::mutex mutex_;
  std::vector<std::string> forms_;  // guarded by mutex_
  std::thread thread_;
};

TEST_F(name_resolution, a_room_reached_by_name_publishes_and_the_server_sees_the_name) {
  recording_gate gate;
  lrk::test::rtmp_server server(
      lrk::test::rtmp_server::with_directives{"on_publish " + gate.url() + ";"});
  publisher_rig rig;
  const media_plan plan = small_room();
  configure(rig.publisher, plan);
  ASSERT_EQ(rig.publisher.open_device(named_url(server.port()).c_str()), 0);
  poll_stand_in poll(rig.publisher, plan);
  rtmp_subscriber reader(server.url("room"));
  const media_readback media = reader.finish(30, 3s, 20s);
  poll.stop();
  EXPECT_FALSE(media.of(AVMEDIA_TYPE_VIDEO).empty());
  EXPECT_FALSE(media.of(AVMEDIA_TYPE_AUDIO).empty());

  const std::vector<std::string> forms = gate.forms();
  ASSERT_EQ(forms.size(), 1u);
  const std::string tc_url =
      "tcurl=rtmp://room.lrk.test:" + std::to_string(server.port()) + "/live&";
  EXPECT_NE(forms[0].find(tc_url), std::string::npos) << forms[0];
  EXPECT_NE(forms[0].find("app=live&"), std::string::npos) << forms[0];
  EXPECT_NE(forms[0].find("name=room"), std::string::npos) << forms[0];
  EXPECT_EQ(rig.publisher.close(), 0);
}

}  // namespace
