// The sound server's address from the environment, against real sockets
// in a temporary directory: an address given by name is passed on unless it
// is one local socket that is not there; otherwise the first socket found.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "common/sound_server.h"
#include "temp_dir.h"

namespace {

// The three variables the lookup reads, set for one test and restored.
class sound_environment {
 public:
  // The constructor saves each variable's value, or nullopt when it is unset, and then unsets it,
  // so every test starts with none of the three set, whatever the runner's own environment holds.
  sound_environment() {
    for (const char* name : names) {
      const char* value = std::getenv(name);
      saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(name);
    }
  }
  // The destructor restores by index, which relies on saved_ holding one entry per name in the
  // order of names. A variable that was unset before the test is unset again, rather than keeping
  // a value the test gave it.
  ~sound_environment() {
    for (std::size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i]) setenv(names[i], saved_[i]->c_str(), 1);
      else unsetenv(names[i]);
    }
  }
  // The third argument 1 makes setenv overwrite, so a test can set the same variable again and
  // again, as the loop over cases does.
  void set(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

 private:
  // The order here is the order of saved_, and the destructor pairs the two by index.
  static constexpr const char* names[] = {"PULSE_SERVER", "PULSE_RUNTIME_PATH", "XDG_RUNTIME_DIR"};
  std::vector<std::optional<std::string>> saved_;
};

// A listening Unix socket at `path`, closed on destruction.
class unix_socket {
 public:
  // bind creates no parent directories, so they are made first. The zeroed address keeps sun_path
  // NUL-terminated after the bounded copy. bound_ stays false if the socket, the bind or the
  // listen fails, and the && skips bind and listen when fd_ is negative.
  explicit unix_socket(const std::string& path) : fd_(socket(AF_UNIX, SOCK_STREAM, 0)) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    bound_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
             listen(fd_, 1) == 0;
  }
  // close does not unlink the socket file: it stays in the temporary directory until that
  // directory goes.
  ~unix_socket() {
    if (fd_ >= 0) close(fd_);
  }
  // Copies are deleted so that only one object ever closes fd_.
  unix_socket(const unix_socket&) = delete;
  unix_socket& operator=(const unix_socket&) = delete;
  bool bound() const { return bound_; }

 private:
  int fd_;
  bool bound_ = false;
};

// Lets the second test expect the system-wide address as its fallback on a machine that has a
// socket there. stat follows links, and S_ISSOCK rejects a plain file at that path.
bool system_socket_exists() {
  struct stat status {};
  return stat("/run/pulse/native", &status) == 0 && S_ISSOCK(status.st_mode);
}

// Each case sets PULSE_SERVER in turn, and an expected "" means no address. A missing local socket
// gives "", as does an existing plain file, since it is no socket. A TCP address or a
// space-separated list is passed on without a check.
TEST(pulse_server_address, passes_an_address_given_by_name_on_unless_its_one_socket_is_missing) {
  sound_environment environment;
  lrk::test::temp_dir dir;
  const std::string socket_path = dir.file("server/native");
  unix_socket server(socket_path);
  ASSERT_TRUE(server.bound());
  std::ofstream(dir.file("plain_file")) << "not a socket";

  struct named {
    std::string value;
    std::string address;
  };
  const named cases[] = {
      {"unix:" + socket_path, "unix:" + socket_path},
      {socket_path, socket_path},
      {"tcp:127.0.0.1:4713", "tcp:127.0.0.1:4713"},  // not local: passed on unchecked
      {"unix:/nonexistent/a /nonexistent/b", "unix:/nonexistent/a /nonexistent/b"},  // a list: passed on
      {"unix:/nonexistent/lrk/native", ""},
      {"/nonexistent/lrk/native", ""},
      {"unix:" + dir.file("plain_file"), ""},
  };
  for (const named& c : cases) {
    environment.set("PULSE_SERVER", c.value);
    // Streaming c.value names the failing case.
    EXPECT_EQ(lrk::pulse_server_address(), c.address) << c.value;
  }
}

// PULSE_SERVER starts unset here. The lookup is expected to try runtime/native, then
// xdg/pulse/native, and then the system socket.
TEST(pulse_server_address, finds_the_first_socket_of_the_runtime_directories) {
  sound_environment environment;
  lrk::test::temp_dir dir;
  const std::string runtime = dir.file("runtime"), xdg = dir.file("xdg");
  std::filesystem::create_directories(runtime);
  std::filesystem::create_directories(xdg + "/pulse");
  environment.set("PULSE_RUNTIME_PATH", runtime);
  environment.set("XDG_RUNTIME_DIR", xdg);

  // With no socket in either directory, the result depends on the machine: the system socket's
  // address if it exists, else "".
  const std::string none_found = system_socket_exists() ? "unix:/run/pulse/native" : "";
  EXPECT_EQ(lrk::pulse_server_address(), none_found) << "no socket in either directory";
  {
    unix_socket in_xdg(xdg + "/pulse/native");
    ASSERT_TRUE(in_xdg.bound());
    EXPECT_EQ(lrk::pulse_server_address(), "unix:" + xdg + "/pulse/native");
    // Once both sockets exist, the one under PULSE_RUNTIME_PATH wins over the XDG one found a
    // moment before.
    unix_socket in_runtime(runtime + "/native");
    ASSERT_TRUE(in_runtime.bound());
    EXPECT_EQ(lrk::pulse_server_address(), "unix:" + runtime + "/native") << "PULSE_RUNTIME_PATH first";
    // An empty PULSE_SERVER is treated as unset, so the runtime directories are still searched.
    environment.set("PULSE_SERVER", "");
    EXPECT_EQ(lrk::pulse_server_address(), "unix:" + runtime + "/native")
        << "an empty PULSE_SERVER names none";
  }
}

}  // namespace
