// The cost of the player's picture conversion alone: CPU time per picture of
// h264codec_decode::convert_picture (decoded YUV 4:2:0 to the host's
// bottom-up BGR24) against swscale doing the same the way the player did
// before libyuv (bilinear, through a padded picture and a copy when a row is
// not a whole number of its 64-pixel blocks), over the same pictures, with
// as little help from the cache as either has in a player.
//
//   convert_cost WIDTH HEIGHT [PICTURES]      default 300 pictures
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codec/h264codec_decode.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace {

double cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// As in a player, the pictures converted one after the other are not in the
// cache, and neither are the buffers they go to: a decoder's 16 reference
// pictures are read in turn, and 8 converted ones are held for delivery.
constexpr int decoded_pictures = 16;
constexpr int held_pictures = 8;

std::vector<lrk::av_frame_ptr> pictures(int width, int height) {
  std::vector<lrk::av_frame_ptr> out;
  for (int i = 0; i < decoded_pictures; ++i) {
    lrk::av_frame_ptr f = lrk::make_frame();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = width;
    f->height = height;
    if (av_frame_get_buffer(f.get(), 0) < 0) return {};
    for (int p = 0; p < 3; ++p) {
      const int rows = p ? (height + 1) / 2 : height;
      const int cols = p ? (width + 1) / 2 : width;
      for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
          f->data[p][y * f->linesize[p] + x] = static_cast<uint8_t>(16 + (x * 7 + y * 3 + i * 50 + p * 90) % 220);
    }
    out.push_back(std::move(f));
  }
  return out;
}

// The player's conversion before libyuv, buffers kept from picture to picture.
class swscale_conversion {
 public:
  swscale_conversion(int width, int height) : w_(width), h_(height) {
    for (auto& out : out_) out.resize(static_cast<size_t>(width) * height * 3 + 256);
    padded_ = (width % 64) != 0;
    if (padded_) av_image_alloc(pad_, pad_linesize_, FFALIGN(width, 64), height + 1, AV_PIX_FMT_BGR24, 64);
    sws_ = sws_getContext(width, height, AV_PIX_FMT_YUV420P, width, height, AV_PIX_FMT_BGR24,
                          SWS_BILINEAR, nullptr, nullptr, nullptr);
  }
  ~swscale_conversion() {
    sws_freeContext(sws_);
    if (padded_) av_freep(&pad_[0]);
  }
  bool ok() const { return sws_ && (!padded_ || pad_[0]); }

  void convert(const AVFrame& in) {
    plane_view flipped = flip_vertically(in.data, in.linesize, AV_PIX_FMT_YUV420P, h_);
    uint8_t* dst[4] = {out_[next_++ % held_pictures].data()};
    int dst_linesize[4] = {w_ * 3};
    if (!padded_) {
      sws_scale(sws_, flipped.data, flipped.linesize, 0, h_, dst, dst_linesize);
      return;
    }
    sws_scale(sws_, flipped.data, flipped.linesize, 0, h_, pad_, pad_linesize_);
    av_image_copy_plane(dst[0], dst_linesize[0], pad_[0], pad_linesize_[0], w_ * 3, h_);
  }

 private:
  int w_, h_;
  std::vector<uint8_t> out_[held_pictures];
  unsigned next_ = 0;
  bool padded_;
  uint8_t* pad_[4] = {};
  int pad_linesize_[4] = {};
  SwsContext* sws_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: convert_cost WIDTH HEIGHT [PICTURES]\n");
    return 2;
  }
  const int width = std::atoi(argv[1]);
  const int height = std::atoi(argv[2]);
  const int count = argc > 3 ? std::atoi(argv[3]) : 300;
  std::vector<lrk::av_frame_ptr> in = pictures(width, height);
  if (width <= 0 || height <= 0 || count <= 0 || in.empty()) {
    std::fprintf(stderr, "convert_cost: bad size or count\n");
    return 2;
  }

  h264codec_decode ours(nullptr, nullptr);
  swscale_conversion before(width, height);
  if (!before.ok()) return 1;
  // One round each first: contexts, buffer pools and page faults.
  if (!ours.convert_picture(*in[0])) return 1;
  before.convert(*in[0]);

  std::vector<lrk::av_frame_ptr> held(held_pictures);
  double t = cpu_ms();
  for (int i = 0; i < count; ++i) {
    // The oldest held picture goes back to the pool as the new one is made.
    held[i % held_pictures].reset();
    held[i % held_pictures] = ours.convert_picture(*in[i % in.size()]);
    if (!held[i % held_pictures]) return 1;
  }
  const double ours_ms = (cpu_ms() - t) / count;
  t = cpu_ms();
  for (int i = 0; i < count; ++i) before.convert(*in[i % in.size()]);
  const double swscale_ms = (cpu_ms() - t) / count;

  std::printf("conversion per picture, %dx%d, %d pictures: player %.3f ms, swscale %.3f ms (ratio %.2f)\n",
              width, height, count, ours_ms, swscale_ms, ours_ms / swscale_ms);
  return 0;
}
