/*
 * Builds ffmpeg command lines that publish synthetic test streams over RTMP, and sets up loopback
 * ports that either accept without answering or refuse. The streams helpers each return an
 * argument list made of an input part (a lavfi source paced with -re), a codec part and sometimes
 * audio options, joined by concat. stream_feeder puts a fixed ffmpeg prefix before those arguments
 * and the FLV output after them. silent_listener and refused_port are small loopback sockets for
 * tests of servers that hang or are down.
 */
#include "stream_feeder.h"

#include "loopback_listener.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace lrk::test {
namespace streams {
namespace {

// Formats a frame size as WIDTHxHEIGHT, e.g. 320 and 240 give "320x240".
std::string size_arg(int width, int height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

std::vector<std::string> bars_input(int width, int height, int fps) {
  return {"-re", "-f", "lavfi", "-i",
          "smptebars=size=" + size_arg(width, height) + ":rate=" + std::to_string(fps)};
}

std::vector<std::string> tone_input(int sample_rate) {
  return {"-re", "-f", "lavfi", "-i",
          "sine=frequency=1000:sample_rate=" + std::to_string(sample_rate)};
}

// -g is given the frame rate, so there is one key frame per second of stream.
std::vector<std::string> h264_args(int fps, const std::string& pix_fmt) {
  // Short GOP so that a player joining mid-stream finds a key frame soon.
  return {"-c:v", "libx264", "-preset", "veryfast", "-tune", "zerolatency", "-g",
          std::to_string(fps), "-pix_fmt", pix_fmt};
}

// Appends the parts in the order given, which keeps each input's options ahead of its -i and the
// codec options after every input.
std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

std::vector<std::string> numbered_bars_input(int fps) {
  const std::string rate = std::to_string(fps);
  // The strip's luma is 235 (white) where bit floor(X/20) of frame number N is set, else 16. At
  // N=5, cell 0 tests 5 mod 2 and is white, cell 1 tests 2 mod 2 and is black, and cell 2 tests 1
  // mod 2 and is white. vstack puts the 16-row strip under the 240-row bars.
  return {"-re", "-f", "lavfi", "-i",
          "smptebars=size=320x240:rate=" + rate + "[bars];color=c=black:size=320x16:rate=" + rate +
              ",geq=lum='if(mod(floor(N/pow(2,floor(X/20))),2),235,16)':cb=128:cr=128[strip];"
              "[bars][strip]vstack[out0]"};
}

// With seconds at 0 the tone never ends. A positive value puts -t before -i, so it limits the
// input itself. The expression is silent while the time within second k is below 0.06*(1+k%4). At
// t=2.1, k=2 gives a 0.18 s threshold, and 0.1 is below it, so the output is silent there.
std::vector<std::string> marked_tone_input(int seconds = 0) {
  std::vector<std::string> input = {"-re"};
  if (seconds > 0) input.insert(input.end(), {"-t", std::to_string(seconds)});
  input.insert(input.end(), {"-f", "lavfi", "-i",
                             "aevalsrc=exprs='0.5*sin(2*PI*1000*t)*gte(mod(t,1),0.06*(1+mod(floor(t),4)))':s=44100"});
  return input;
}

}  // namespace

std::vector<std::string> bars_with_tone(int width, int height, int fps) {
  return concat({bars_input(width, height, fps), tone_input(44100), h264_args(fps, "yuv420p"),
                 {"-c:a", "aac", "-ac", "2", "-b:a", "128k"}});
}

std::vector<std::string> bars_with_mp3_tone(int width, int height, int fps) {
  return concat({bars_input(width, height, fps), tone_input(44100), h264_args(fps, "yuv420p"),
                 {"-c:a", "libmp3lame", "-ac", "2", "-b:a", "128k"}});
}

std::vector<std::string> bars_only(int width, int height, int fps, const std::string& pix_fmt) {
  return concat({bars_input(width, height, fps), h264_args(fps, pix_fmt), {"-an"}});
}

std::vector<std::string> tone_only(int sample_rate, int channels) {
  return concat({tone_input(sample_rate),
                 {"-c:a", "aac", "-ac", std::to_string(channels), "-vn"}});
}

std::vector<std::string> bars_flv1_with_tone() {
  return concat({bars_input(320, 240, 25), tone_input(44100),
                 {"-c:v", "flv1", "-g", "25", "-c:a", "aac", "-ac", "2"}});
}

std::vector<std::string> numbered_bars_with_marked_tone(int fps) {
  return concat({numbered_bars_input(fps), marked_tone_input(), h264_args(fps, "yuv420p"),
                 {"-c:a", "aac", "-ac", "2", "-b:a", "128k"}});
}

// max_interleave_delta is in microseconds, so the muxer waits at most 0.2 s for sound before it
// writes the pictures.
std::vector<std::string> numbered_bars_with_short_tone(int sound_seconds) {
  return concat({numbered_bars_input(25), marked_tone_input(sound_seconds), h264_args(25, "yuv420p"),
                 {"-c:a", "aac", "-ac", "2", "-b:a", "128k", "-max_interleave_delta", "200000"}});
}

std::vector<std::string> numbered_bars_only(int fps) {
  return concat({numbered_bars_input(fps), h264_args(fps, "yuv420p"), {"-an"}});
}

}  // namespace streams

stream_feeder::stream_feeder(const std::string& url, const std::vector<std::string>& args,
                             const std::string& log_path) {
  // The args follow the global options, and "-f flv url" is appended last because ffmpeg reads the
  // trailing argument as the output.
  std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.insert(argv.end(), {"-f", "flv", url});
  process_ = std::make_unique<child_process>(argv, log_path);
}

silent_listener::silent_listener() {
  const loopback_listener listener = listen_on_loopback("silent_listener", 16);
  fd_ = listener.fd;
  // The kernel completes the handshake from the backlog; nobody ever reads.
  port_ = listener.port;
}

silent_listener::~silent_listener() {
  // fd_ stays -1 unless the constructor stored a descriptor, so only a real socket is closed.
  if (fd_ >= 0) close(fd_);
}

int refused_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // sin_port is zero from the value-initialisation, so bind asks the kernel for any free port, and
  // getsockname reads back which one it picked.
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);  // bound but never listening: the port is free and refuses
  return ntohs(addr.sin_port);
}

}  // namespace lrk::test
