#include "figures_text.h"

namespace {

QString kilobytes(std::uint64_t bytes) { return QString::number(bytes / 1024.0, 'f', 0) + " KiB"; }

QString frame_format(int bits_per_pixel) {
  switch (bits_per_pixel) {
    case 16: return "YUY2";
    case 24: return "RGB24";
    default: return QString::number(bits_per_pixel) + " bits";
  }
}

}  // namespace

QString describe(const capture_figures& f) {
  const capture_counts& c = f.counts;
  QString text = QString("Camera: %1x%2 %3, %4 frames captured\nMicrophone: %5 Hz, %6 channels, %7 buffers")
                     .arg(c.width).arg(c.height).arg(frame_format(c.bits_per_pixel)).arg(c.frames)
                     .arg(c.sample_rate).arg(c.channels).arg(c.sound_buffers);
  if (f.hosting)
    text += QString("\nHosting: %1 video packets written, video %2, audio %3; refused %4 video, %5 audio")
                .arg(f.written.video_frames).arg(kilobytes(f.written.video_bytes))
                .arg(kilobytes(f.written.audio_bytes)).arg(c.refused_video).arg(c.refused_audio);
  else
    text += "\nNot hosting: preview only";
  return text;
}

QString describe(const watch_figures& f) {
  const watch_counts& c = f.counts;
  QString state = !f.watching      ? "stopped"
                  : f.reconnecting ? QString("reconnecting, %1 s offline").arg(f.outage_ms / 1000.0, 0, 'f', 1)
                  : f.ended        ? "ended: the stream was lost or ended"
                                   : "watching";
  if (f.watching && f.outages > 0 && !f.reconnecting)
    state += QString(" (came back after %1 outage%2, the last %3 s)")
                 .arg(f.outages).arg(f.outages == 1 ? "" : "s").arg(f.outage_ms / 1000.0, 0, 'f', 1);
  if (c.last_status == vidlark_status_read_failed)
    state += QString(" (status %1: a read failed)").arg(vidlark_status_read_failed);
  QString text = QString("Player: %1\nPictures: %2x%3, %4 delivered").arg(state).arg(c.width).arg(c.height).arg(c.pictures);
  if (c.first_picture_ms >= 0) text += QString(", the first after %1 ms").arg(c.first_picture_ms, 0, 'f', 0);
  text += QString("\nSound: %1 Hz, %2 channels, %3 buffers delivered, %4 heard\nSound output: %5")
              .arg(c.sample_rate).arg(c.channels).arg(c.sound_buffers).arg(f.sound_played).arg(f.sound_device);
  if (f.watching)
    text += QString("\nStream read: video %1, audio %2; %3 pictures decoded")
                .arg(kilobytes(f.stream.video_bytes)).arg(kilobytes(f.stream.audio_bytes))
                .arg(f.stream.video_frames);
  return text;
}
