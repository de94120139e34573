/*
 * Reads media back with libavformat and keeps every packet with its stream's type and time base.
 * read_media opens an address and reads to the end on the calling thread. rtmp_subscriber does the
 * same on its own thread, sharing its result with finish through a mutex and condition variable,
 * until finish stops it and hands the result over. Both record the codec parameters of the first
 * video and first audio streams once reading is over. decode_pictures and decode_sound then open a
 * decoder from those parameters and feed the kept packets through h264codec_decode and
 * mp3_decoder.
 */
#include "media_readback.h"

#include "codec/h264codec_decode.h"
#include "codec/mp3_decoder.h"

namespace capture_test {
namespace {

// The first stream of each type wins; e.g. with streams video, audio, video, the third is skipped
// because out.video is already set.
void keep_parameters(const AVFormatContext& context, media_readback& out) {
  out.stream_count = static_cast<int>(context.nb_streams);
  for (unsigned i = 0; i < context.nb_streams; ++i) {
    const AVCodecParameters* par = context.streams[i]->codecpar;
    lrk::av_codec_parameters_ptr* slot = par->codec_type == AVMEDIA_TYPE_VIDEO   ? &out.video
                                         : par->codec_type == AVMEDIA_TYPE_AUDIO ? &out.audio
                                                                                 : nullptr;
    if (!slot || *slot) continue;
    // The frame rate is taken only from the same stream whose parameters are kept.
    if (slot == &out.video) out.video_frame_rate = context.streams[i]->avg_frame_rate;
    slot->reset(avcodec_parameters_alloc());
    avcodec_parameters_copy(slot->get(), par);
  }
}

// The type and time base are copied from the stream, so packet times can be converted later
// without the context.
read_packet take_packet(const AVFormatContext& context, lrk::av_packet_ptr packet) {
  const AVStream* stream = context.streams[packet->stream_index];
  return read_packet{stream->codecpar->codec_type, stream->time_base, std::move(packet)};
}

// Yields null when there are no parameters, no decoder, or any setup step fails; the context
// holder frees the partly built context.
lrk::av_codec_context_ptr open_decoder(const AVCodecParameters* par) {
  if (!par) return nullptr;
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  lrk::av_codec_context_ptr context(avcodec_alloc_context3(codec));
  if (!codec || !context || avcodec_parameters_to_context(context.get(), par) < 0 ||
      avcodec_open2(context.get(), codec, nullptr) < 0)
    return nullptr;
  return context;
}

}  // namespace

// Pointers refer into packets and stay valid only while that vector is not changed.
std::vector<const read_packet*> media_readback::of(AVMediaType type) const {
  std::vector<const read_packet*> found;
  for (const read_packet& p : packets)
    if (p.type == type) found.push_back(&p);
  return found;
}

media_readback read_media(const std::string& url) {
  media_readback out;
  AVFormatContext* raw = nullptr;
  // On an open or stream-info failure, opened stays false and no packets are kept.
  if (avformat_open_input(&raw, url.c_str(), nullptr, nullptr) < 0) return out;
  lrk::av_input_context_ptr context(raw);
  if (avformat_find_stream_info(context.get(), nullptr) < 0) return out;
  out.opened = true;
  out.format_name = context->iformat->name;
  // Ends at the first read error, which includes the end of the file.
  for (;;) {
    lrk::av_packet_ptr packet = lrk::make_packet();
    if (av_read_frame(context.get(), packet.get()) < 0) break;
    out.packets.push_back(take_packet(*context, std::move(packet)));
  }
  // Parameters are taken after the last packet, so they include whatever the demuxer filled in
  // while reading.
  keep_parameters(*context, out);
  return out;
}

rtmp_subscriber::rtmp_subscriber(std::string url) : url_(std::move(url)) {
  // thread_ is the last member, so everything run() uses is built before the thread starts.
  thread_ = std::thread([this] { run(); });
}

rtmp_subscriber::~rtmp_subscriber() {
  // Setting stop_ also makes the interrupt callback abort a blocking open or read, so the join can
  // return.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

// A nonzero result tells libavformat to abandon the call that is blocked.
int rtmp_subscriber::interrupted(void* self) {
  return static_cast<rtmp_subscriber*>(self)->stop_.load() ? 1 : 0;
}

void rtmp_subscriber::run() {
  lrk::av_input_context_ptr context(avformat_alloc_context());
  if (!context) return;
  // The callback must be set before opening, since the open may block until the stream is
  // published.
  context->interrupt_callback = AVIOInterruptCB{&rtmp_subscriber::interrupted, this};
  // The holder gives up the context because avformat_open_input frees a caller-supplied context
  // when it fails.
  AVFormatContext* raw = context.release();
  // Opening waits (interruptibly) until the stream is published.
  if (avformat_open_input(&raw, url_.c_str(), nullptr, nullptr) < 0) return;
  context.reset(raw);
  // Sizes and sound formats come from the streams' first packets, which
  // av_read_frame still returns afterwards.
  if (avformat_find_stream_info(context.get(), nullptr) < 0) return;
  {
    std::lock_guard lock(lock_);
    result_.opened = true;
    result_.format_name = context->iformat->name;
  }
  // Ends on stop or on a read error, including one caused by the interrupt.
  while (!stop_) {
    lrk::av_packet_ptr packet = lrk::make_packet();
    if (av_read_frame(context.get(), packet.get()) < 0) break;
    std::lock_guard lock(lock_);
    result_.packets.push_back(take_packet(*context, std::move(packet)));
    // Updated under the lock because finish uses it for the quiet check.
    last_arrival_ = std::chrono::steady_clock::now();
    arrived_.notify_all();
  }
  // Parameters are stored under the lock; finish joins the thread before reading them.
  std::lock_guard lock(lock_);
  keep_parameters(*context, result_);
}

media_readback rtmp_subscriber::finish(std::size_t count, std::chrono::milliseconds quiet,
                                       std::chrono::milliseconds limit) {
  // Example: count 100, quiet 500 ms, limit 10 s returns at 100 packets, or after 500 ms with no
  // new packet once one has arrived, or after 10 s.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  {
    std::unique_lock lock(lock_);
    while (result_.packets.size() < count && std::chrono::steady_clock::now() < deadline) {
      if (!result_.packets.empty() && std::chrono::steady_clock::now() - last_arrival_ > quiet)
        break;
      // The 50 ms bound rechecks the deadline and the quiet gap even when no packet arrives to
      // notify.
      arrived_.wait_for(lock, std::chrono::milliseconds(50));
    }
  }
  stop_ = true;
  // After the join the thread no longer writes, so result_ can be moved out.
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(lock_);
  return std::move(result_);
}

std::vector<lrk::av_frame_ptr> decode_pictures(const media_readback& media) {
  std::vector<lrk::av_frame_ptr> pictures;
  lrk::av_codec_context_ptr context = open_decoder(media.video.get());
  if (!context) return pictures;
  h264codec_decode decoder(context->codec, context.get());
  auto keep = [&](lrk::av_frame_ptr frame) {
    // Calls that give no picture, or an empty frame, are skipped.
    if (frame && frame->data[0]) pictures.push_back(std::move(frame));
  };
  // The last pictures stay in the decoder's reorder delay; the ones out are enough.
  for (const read_packet* p : media.of(AVMEDIA_TYPE_VIDEO)) keep(decoder.decode(*p->packet));
  return pictures;
}

std::vector<std::int16_t> decode_sound(const media_readback& media) {
  std::vector<std::int16_t> samples;
  lrk::av_codec_context_ptr context = open_decoder(media.audio.get());
  if (!context) return samples;
  mp3_decoder decoder(context->codec, context.get());
  for (const read_packet* p : media.of(AVMEDIA_TYPE_AUDIO)) {
    for (const lrk::av_frame_ptr& frame : decoder.decode(*p->packet)) {
      const auto* s = reinterpret_cast<const std::int16_t*>(frame->data[0]);
      // Each frame is read as packed S16, so it adds nb_samples times channels values; e.g. 1152
      // samples in 2 channels adds 2304.
      samples.insert(samples.end(), s, s + frame->nb_samples * frame->ch_layout.nb_channels);
    }
  }
  return samples;
}

}  // namespace capture_test
