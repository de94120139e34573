/*
 * Writes a host's raw picture as a PNG file through FFmpeg: the picture is copied into a buffer
 * with spare bytes at its end, viewed upright, converted to RGB24 by the scaler, encoded with one
 * send and a flush, and written out; each failure returns a short reason, and success an empty
 * string.
 */
#include "png_snapshot.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "codec/av_holders.h"

namespace {
constexpr std::size_t scaler_read_margin = 64;

struct source_view {
  AVPixelFormat format;
  const uint8_t* data[4];
  int stride[4];
};

// YUY2 packs two pixels into four bytes, so two per pixel; BGR24 takes three.
int bytes_per_pixel(picture_layout layout) { return layout == picture_layout::yuy2 ? 2 : 3; }

// The picture as the scaler reads it, upright: bottom-up rows are read last
// row first, with a negative stride. `pixels` holds the whole picture.
source_view view_of(const std::vector<unsigned char>& pixels, int width, int height,
                    picture_layout layout) {
  const int stride = width * bytes_per_pixel(layout);
  if (layout == picture_layout::yuy2) return {AV_PIX_FMT_YUYV422, {pixels.data()}, {stride}};
  // Example: width 4 and height 3 give a stride of 12; the scaler's first row starts at byte 24,
  // the stored last row, and each next row it reads lies 12 bytes earlier.
  return {AV_PIX_FMT_BGR24, {pixels.data() + size_t(height - 1) * stride}, {-stride}};
}
}  // namespace

std::string write_png_snapshot(const std::string& path, const std::vector<unsigned char>& picture,
                               int width, int height, picture_layout layout) {
  // The scaler reads whole blocks past the end of a row: the last row it
  // reads must not be the end of the host's buffer.
  if (width <= 0 || height <= 0 ||
      picture.size() < std::size_t(width) * bytes_per_pixel(layout) * std::size_t(height))
    return "no picture to write";
  std::vector<unsigned char> pixels(picture.size() + scaler_read_margin);
  std::copy(picture.begin(), picture.end(), pixels.begin());
  const source_view source = view_of(pixels, width, height, layout);
  const AVCodec* png = avcodec_find_encoder(AV_CODEC_ID_PNG);
  if (!png) return "this FFmpeg has no PNG encoder";
  lrk::av_codec_context_ptr ctx(avcodec_alloc_context3(png));
  lrk::av_frame_ptr frame = lrk::make_frame();
  lrk::av_packet_ptr packet = lrk::make_packet();
  if (!ctx || !frame || !packet) return "out of memory";
  ctx->width = width;
  ctx->height = height;
  ctx->pix_fmt = AV_PIX_FMT_RGB24;
  ctx->time_base = {1, 25};
  if (avcodec_open2(ctx.get(), png, nullptr) < 0) return "cannot open the PNG encoder";

  frame->format = AV_PIX_FMT_RGB24;
  frame->width = width;
  frame->height = height;
  if (av_frame_get_buffer(frame.get(), 0) < 0) return "out of memory";

  // Same size in and out: the scaler only changes the layout, with point sampling.
  lrk::sws_context_ptr sws(sws_getContext(width, height, source.format, width, height,
                                          AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr));
  if (!sws) return "cannot convert the picture";
  sws_scale(sws.get(), source.data, source.stride, 0, height, frame->data, frame->linesize);

  // Sending a null frame flushes the encoder, so the single packet can be received at once.
  if (avcodec_send_frame(ctx.get(), frame.get()) < 0 || avcodec_send_frame(ctx.get(), nullptr) < 0 ||
      avcodec_receive_packet(ctx.get(), packet.get()) < 0)
    return "PNG encoding failed";

  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return "cannot create " + path;
  // fclose runs even when fwrite fell short, so the file is closed before either error is
  // returned.
  const bool written = std::fwrite(packet->data, 1, packet->size, out) == size_t(packet->size);
  if (std::fclose(out) != 0 || !written) return "cannot write " + path;
  return {};
}
