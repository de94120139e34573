// strip_reader: reads raw BGR24 pictures (top row first, as the ffmpeg CLI
// writes them with -f rawvideo -pix_fmt bgr24) from standard input, reads
// each one's capture-time strip as it arrives, and prints the delay figures.
//
//   ffmpeg ... -f rawvideo -pix_fmt bgr24 - | strip_reader WIDTH HEIGHT [DELAYS_FILE]
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "capture_delay.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: strip_reader WIDTH HEIGHT [DELAYS_FILE]\n");
    return 2;
  }
  const int width = std::atoi(argv[1]);
  const int height = std::atoi(argv[2]);
  if (width <= 0 || height <= 0) return 2;
  std::vector<unsigned char> picture(static_cast<std::size_t>(width) * height * 3);
  capture_delay delay;
  while (std::fread(picture.data(), 1, picture.size(), stdin) == picture.size())
    delay.on_picture(picture.data(), static_cast<std::ptrdiff_t>(width) * 3, width, height);
  std::printf("capture to delivery:     %s\n", capture_delay::describe(delay.summary()).c_str());
  if (argc == 4 && !delay.write_samples(argv[3])) {
    std::fprintf(stderr, "strip_reader: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
