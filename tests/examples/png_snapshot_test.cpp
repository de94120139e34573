// The examples' PNG snapshot over awkward sizes in both capture layouts:
// written upright and whole. Under valgrind (png_snapshot_valgrind) this
// also shows that the scaler reads nothing past the host's picture.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "codec/av_holders.h"
#include "png_snapshot.h"
#include "temp_dir.h"

namespace {

// Decodes a PNG file into RGB24 rows, top row first.
lrk::av_frame_ptr read_png(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  const std::string bytes = text.str();
  const AVCodec* png = avcodec_find_decoder(AV_CODEC_ID_PNG);
  lrk::av_codec_context_ptr ctx(avcodec_alloc_context3(png));
  lrk::av_packet_ptr packet = lrk::make_packet();
  lrk::av_frame_ptr frame = lrk::make_frame();
  if (avcodec_open2(ctx.get(), png, nullptr) < 0 || av_new_packet(packet.get(), int(bytes.size())) < 0)
    return nullptr;
  std::copy(bytes.begin(), bytes.end(), packet->data);
  if (avcodec_send_packet(ctx.get(), packet.get()) < 0 || avcodec_receive_frame(ctx.get(), frame.get()) < 0)
    return nullptr;
  return frame;
}

TEST(png_snapshot, writes_awkward_sizes_upright_in_both_layouts) {
  lrk::test::temp_dir dir;
  const std::string path = dir.file("snapshot.png");
  for (int width : {2, 3, 17, 33, 65, 426, 854})
    for (int height : {2, 3, 240}) {
      SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
      // BGR24 bottom row first: the top row (last in memory) white, the rest black.
      std::vector<unsigned char> bgr(std::size_t(width) * height * 3, 0);
      std::fill(bgr.end() - width * 3, bgr.end(), 255);
      ASSERT_EQ(write_png_snapshot(path, bgr, width, height), "");
      lrk::av_frame_ptr picture = read_png(path);
      ASSERT_TRUE(picture);
      ASSERT_EQ(picture->width, width);
      ASSERT_EQ(picture->height, height);
      EXPECT_EQ(picture->data[0][0], 255) << "top row white";
      EXPECT_EQ(picture->data[0][std::size_t(height - 1) * picture->linesize[0]], 0) << "bottom row black";

      if (width % 2) continue;
      // YUY2 top row first: the top row white (Y 235), the rest black (Y 16).
      std::vector<unsigned char> yuy2(std::size_t(width) * height * 2);
      for (std::size_t i = 0; i < yuy2.size(); i += 2) {
        yuy2[i] = i < std::size_t(width) * 2 ? 235 : 16;
        yuy2[i + 1] = 128;
      }
      ASSERT_EQ(write_png_snapshot(path, yuy2, width, height, picture_layout::yuy2), "");
      picture = read_png(path);
      ASSERT_TRUE(picture);
      EXPECT_GT(picture->data[0][0], 200);
      EXPECT_LT(picture->data[0][std::size_t(height - 1) * picture->linesize[0]], 50);
    }
}

TEST(png_snapshot, refuses_a_picture_shorter_than_its_size) {
  lrk::test::temp_dir dir;
  std::vector<unsigned char> short_picture(33 * 3 * 3 - 1);
  EXPECT_NE(write_png_snapshot(dir.file("x.png"), short_picture, 33, 3), "");
  EXPECT_NE(write_png_snapshot(dir.file("x.png"), short_picture, 0, 3), "");
}

}  // namespace
