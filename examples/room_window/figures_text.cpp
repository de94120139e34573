/*
 * Turns the capture session's and the player's figures into multi-line status text for the window.
 * describe(capture_figures) gives camera and microphone lines and, during a room, what was
 * written, a link light and refusals; describe(watch_figures) gives the player's state, pictures,
 * delay from capture, live edge, sound and bytes read. counted writes every count with its noun in
 * singular or plural, and the file-local helpers format sizes, durations, pixel formats and the
 * player's state. The watch description takes the current time as an argument, so stall times and
 * offline times are measured against the same instant.
 */
#include "figures_text.h"

#include <QStringList>

#include <algorithm>

namespace {

// Pictures this long apart are a stall worth telling.
constexpr std::chrono::seconds stall_told{2};

// Rounded to whole KiB: 3000 bytes is 2.93 and prints as "3 KiB".
QString kilobytes(std::uint64_t bytes) { return QString::number(bytes / 1024.0, 'f', 0) + " KiB"; }

QString frame_format(int bits_per_pixel) {
  switch (bits_per_pixel) {
    case 16: return "YUY2";
    case 24: return "RGB24";
    // Any other depth is printed as a count, such as "32 bits".
    default: return counted(bits_per_pixel, "bit");
  }
}

QString seconds(std::chrono::steady_clock::duration length) {
  // Negative lengths print as "0.0 s".
  const double s = std::max(0.0, std::chrono::duration<double>(length).count());
  return QString::number(s, 'f', 1) + " s";
}

// The first match wins: stopped, reconnecting (or gave up), ended, no picture for at least
// stall_told, then plain watching.
QString player_state(const watch_figures& f, watch_figures::clock::time_point now) {
  const watch_counts& c = f.counts;
  if (!f.watching) return "stopped";
  QString state;
  if (f.reconnecting) {
    state = f.gave_up ? "gave up reconnecting" : "reconnecting";
    if (f.offline_since) state += ", " + seconds(now - *f.offline_since) + " offline";
  } else if (f.ended) {
    state = "ended: the stream was lost or ended";
  } else if (c.last_picture_at && now - *c.last_picture_at >= stall_told) {
    state = "watching, no pictures for " + seconds(now - *c.last_picture_at);
  } else {
    state = c.pictures == 0 ? "watching, no picture yet" : "watching";
  }
  // A failure is told while the stream it ended is still away.
  if ((f.reconnecting || f.ended) && c.last_status == vidlark_status_read_failed)
    state += " (a read failed)";
  // A note on past outages is added only once the stream is back, giving their count and the last
  // one's length.
  if (!f.reconnecting && f.outages > 0)
    state += QString(" (came back after %1, the last %2)")
                 .arg(counted(f.outages, "outage"),
                      seconds(std::chrono::milliseconds(f.last_outage_ms)));
  return state;
}

QString live_edge(const watch_figures& f) {
  // A target of 0 means the player does not chase the live edge.
  if (f.latency_target_ms == 0) return "off, at the stream's pace";
  QString text = QString("within %1 ms").arg(f.latency_target_ms);
  if (!f.watching) return text;
  const watch_counts& c = f.counts;
  text += "; " + counted(c.catch_ups, "catch-up") + ", " + counted(c.jumps, "jump");
  if (c.catching_up) text += ", catching up now";
  return text;
}

QString delay(const watch_counts& c) {
  // recent_delay_span_ms is divided as an integer, so a span of 5000 ms prints as "5".
  const auto span = QString::number(player_callback::recent_delay_span_ms / 1000);
  // With no capture time read in the span there is no median to show.
  if (c.recent_delay.read == 0) return "not known (no capture time read in the last " + span + " s)";
  return QString("%1 ms (median of the last %2 s)").arg(c.recent_delay.median_ms, 0, 'f', 0).arg(span);
}

}  // namespace

// n of 1 takes one; otherwise more, or one plus 's' when more is empty: counted(3, "catch-up")
// gives "3 catch-ups".
QString counted(std::uint64_t n, const QString& one, const QString& more) {
  return QString::number(n) + ' ' + (n == 1 ? one : more.isEmpty() ? one + 's' : more);
}

QString describe_devices(qsizetype cameras, qsizetype microphones) {
  return counted(cameras, "camera") + ", " + counted(microphones, "microphone");
}

// The link as a light, its congestion figure averaged over a few seconds,
// with the video bit rate it leaves the room.
static QString link_line(const link_tally::figures& l) {
  // A bit rate of 0 or less means no sample has been taken yet.
  if (l.bit_rate <= 0) return "Link: not measured yet";
  // The light is rounded to a whole percent: 0.195 becomes 20 and so reads amber; 60 and above is
  // red, below 20 green.
  const int percent = static_cast<int>(l.light * 100 + 0.5);
  const QString light = percent >= 60 ? "red" : percent >= 20 ? "amber" : "green";
  QString rate = QString("%1 kbit/s").arg(l.bit_rate / 1000);
  // The host's rate is shown only when the link holds the room below it: 800000 against 1200000
  // gives "800 kbit/s of 1200".
  if (l.bit_rate < l.host_bit_rate) rate += QString(" of %1").arg(l.host_bit_rate / 1000);
  return QString("Link: %1 (congestion %2 %), video %3").arg(light).arg(percent).arg(rate);
}

QString describe(const capture_figures& f) {
  const capture_counts& c = f.counts;
  QStringList lines;
  // A width above zero means the camera's format has arrived.
  lines << (c.width > 0 ? QString("Camera: %1x%2 %3, %4 captured")
                              .arg(c.width).arg(c.height)
                              .arg(frame_format(c.bits_per_pixel), counted(c.frames, "frame"))
                        : QString("Camera: no picture yet"));
  lines << (c.sample_rate > 0 ? QString("Microphone: %1 Hz, %2, %3")
                                    .arg(c.sample_rate)
                                    .arg(counted(c.channels, "channel"), counted(c.sound_buffers, "buffer"))
                              : QString("Microphone: no sound yet"));
  if (f.hosting) {
    lines << QString("Hosting: %1 written (%2), audio %3")
                 .arg(counted(f.written.video_frames, "video packet"), kilobytes(f.written.video_bytes),
                      kilobytes(f.written.audio_bytes));
    lines << link_line(f.link);
    if (c.refused_video > 0 || c.refused_audio > 0)
      lines << QString("Refused by the server: %1, %2")
                   .arg(counted(c.refused_video, "video packet"), counted(c.refused_audio, "audio packet"));
  } else {
    lines << "Not hosting: preview only";
  }
  return lines.join('\n');
}

QString describe(const watch_figures& f, watch_figures::clock::time_point now) {
  const watch_counts& c = f.counts;
  QStringList lines{"Player: " + player_state(f, now)};
  // A stopped player shows only its state and the live-edge setting.
  if (!f.watching) {
    lines << "Live edge: " + live_edge(f);
    return lines.join('\n');
  }
  QString pictures = c.width > 0 ? QString("%1x%2, %3 delivered").arg(c.width).arg(c.height).arg(c.pictures)
                                 : QString("none yet");
  // A negative first_picture_ms means that time is not known, so nothing is added.
  if (c.first_picture_ms >= 0) pictures += QString(", the first after %1 ms").arg(c.first_picture_ms, 0, 'f', 0);
  lines << "Pictures: " + pictures;
  // The delay line appears only once a picture has been delivered.
  if (c.pictures > 0) lines << "Delay from capture: " + delay(c);
  lines << "Live edge: " + live_edge(f);
  lines << (c.sample_rate > 0 ? QString("Sound: %1 Hz, %2, %3 delivered, %4 heard")
                                    .arg(c.sample_rate)
                                    .arg(counted(c.channels, "channel"), counted(c.sound_buffers, "buffer"))
                                    .arg(f.sound_played)
                              : QString("Sound: none yet"));
  lines << "Sound output: " + f.sound_device;
  lines << QString("Stream read: video %1, audio %2; %3 decoded")
               .arg(kilobytes(f.stream.video_bytes), kilobytes(f.stream.audio_bytes),
                    counted(f.stream.video_frames, "picture"));
  return lines.join('\n');
}
