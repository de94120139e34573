// room_window: a host application's window over both libraries, the
// example to copy. It shows the local camera's preview (castbay) and a
// watched room (vidlark) side by side, plays the room's sound, and hosts a
// room to an address typed in.
//
//   room_window [--camera PATH] [--microphone PATH] [--size WxH] [--latency MS] [--no-low-latency]
//               [--host URL] [--watch URL] [--quit-after SECONDS]
//               [--screenshot FILE.png] [--snapshots DIR] [--report] [--verbose]
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "castbay/live_av_capture.h"
#include "room_window.h"
#include "vidlark/live_player.h"

namespace {

// What parse fills from the command line: the window's own options plus what main does around the
// window.
struct run_options {
  room_window_options window;
  QString host_url, watch_url;
  double quit_after = 0;  // seconds; 0 runs until the window is closed
  // Empty when not asked for; write_outputs writes only the ones that are set.
  QString screenshot, snapshots;
  bool report = false;
};

// Whether the libraries take `tls`: asked of a player made for the purpose,
// so that a bad file is told before any window opens.
bool usable_trust(const tls_choice& tls) {
  // A throwaway player checks the trust settings; a result of 0 from set_tls_trust means they were
  // accepted.
  i_live_player* player = create_vidlark();
  // Without a player nothing can be checked, so this counts as unusable and parse fails with
  // status 2.
  if (!player) return false;
  const bool usable = player->set_tls_trust(tls.ca_file_or_null(), tls.verify_flag()) == 0;
  free_vidlark(player);
  delete player;
  return usable;
}

// Leaves the process after printing the help when asked for it.
bool parse(const QCoreApplication& app, run_options& run) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      "Shows the local camera's preview (castbay) and a watched room (vidlark) side by side.");
  parser.addHelpOption();
  // The defaults are castbay's built-in test devices, so the window runs with no hardware at all.
  const QCommandLineOption camera("camera", "Camera device path (default: the built-in test-pattern camera).", "PATH",
                                  QString::fromWCharArray(castbay_test_camera_path));
  const QCommandLineOption microphone("microphone", "Microphone device path (default: the built-in test-tone microphone).",
                                      "PATH", QString::fromWCharArray(castbay_test_microphone_path));
  const QCommandLineOption size("size", "Requested camera picture size (default 640x480).", "WxH", "640x480");
  const QCommandLineOption host("host", "Host a room to this rtmp:// or rtmps:// address at once.", "URL");
  const QCommandLineOption watch("watch", "Watch this rtmp:// or rtmps:// address at once (after the room is up with --host).", "URL");
  const QCommandLineOption quit_after("quit-after", "Close the window after this many seconds.", "SECONDS");
  const QCommandLineOption screenshot("screenshot", "On closing, write an image of the window to FILE.", "FILE.png");
  const QCommandLineOption snapshots("snapshots", "On closing, write the latest pictures to DIR/preview.png and DIR/watched.png.", "DIR");
  const QCommandLineOption report("report", "On closing, print both sides' figures on standard output.");
  const QCommandLineOption verbose("verbose", "Print the player's log on standard error.");
  const QCommandLineOption latency("latency", "Keep the watched room within MS ms of its newest data, 100 to 10000 "
                                   "(default 300; 0 plays at the stream's pace).", "MS", "300");
  const QCommandLineOption ca_file("ca-file", "rtmps: trust the CA certificates of this PEM file instead of "
                                   "the system's (a private server).", "PATH");
  const QCommandLineOption insecure("insecure", "rtmps: do not check the server's certificate (the libraries log it).");
  const QCommandLineOption no_low_latency("no-low-latency", "Host rooms as the capture library does by default, "
                                          "not in its low-latency mode.");
  parser.addOptions({camera, microphone, size, host, watch, quit_after, screenshot, snapshots, report, verbose,
                     latency, no_low_latency, ca_file, insecure});
  // process prints the help, or the error for an unknown option, and ends the process itself; main
  // relies on this for --help.
  parser.process(app);

  run.window.camera = parser.value(camera);
  run.window.microphone = parser.value(microphone);
  run.window.verbose = parser.isSet(verbose);
  run.window.low_latency = !parser.isSet(no_low_latency);
  // 0 is allowed outside the range: 0, 100 and 10000 pass, while 50 or 10001 fail.
  bool latency_ok = false;
  run.window.latency_ms = parser.value(latency).toInt(&latency_ok);
  if (!latency_ok || !(run.window.latency_ms == 0 || (run.window.latency_ms >= 100 && run.window.latency_ms <= 10000))) {
    std::fprintf(stderr, "room_window: --latency needs 0 or a number of milliseconds from 100 to 10000\n");
    return false;
  }
  // "640x480" splits into 640 and 480; "640" or "640x480x2" leave both flags false and fail, and
  // "0x480" parses but isEmpty rejects it.
  const QStringList wh = parser.value(size).split('x');
  bool width_ok = false, height_ok = false;
  if (wh.size() == 2) run.window.size = QSize(wh[0].toInt(&width_ok), wh[1].toInt(&height_ok));
  if (!width_ok || !height_ok || run.window.size.isEmpty()) {
    std::fprintf(stderr, "room_window: --size needs a size such as 640x480\n");
    return false;
  }
  run.window.tls.ca_file = parser.value(ca_file).toStdString();
  // --insecure turns verification off; without it the server's certificate is checked.
  run.window.tls.verify = !parser.isSet(insecure);
  // A bad --ca-file ends the run here with status 2, before any window opens.
  if (!usable_trust(run.window.tls)) {
    std::fprintf(stderr, "room_window: --ca-file %s: not a readable file of PEM certificates\n",
                 run.window.tls.ca_file.c_str());
    return false;
  }
  run.host_url = parser.value(host);
  run.watch_url = parser.value(watch);
  // Checked only when given; the 0 left in run means no timer.
  if (parser.isSet(quit_after)) {
    bool ok = false;
    run.quit_after = parser.value(quit_after).toDouble(&ok);
    // 0.5 passes (500 ms below), while 0 and -1 fail.
    if (!ok || run.quit_after <= 0) {
      std::fprintf(stderr, "room_window: --quit-after needs a number of seconds > 0\n");
      return false;
    }
  }
  run.screenshot = parser.value(screenshot);
  run.snapshots = parser.value(snapshots);
  run.report = parser.isSet(report);
  return true;
}

// key=value lines, one fact each, for scripts and tests.
void print_report(const room_window& window) {
  // The figures as the window holds them, next to what each view actually painted, so that
  // delivered and shown can be compared.
  const capture_figures& c = window.capture_state();
  const watch_figures& w = window.watch_state();
  std::printf("preview.format=%dx%d/%d\n", c.counts.width, c.counts.height, c.counts.bits_per_pixel);
  std::printf("preview.captured=%llu\n", static_cast<unsigned long long>(c.counts.frames));
  std::printf("preview.shown=%llu\n", static_cast<unsigned long long>(window.preview().pictures_shown()));
  // Flags print as 1 or 0, so scripts can compare numbers.
  std::printf("host.hosting=%d\n", c.hosting ? 1 : 0);
  std::printf("host.video_packets=%llu\n", static_cast<unsigned long long>(c.written.video_frames));
  std::printf("watch.watching=%d\n", w.watching ? 1 : 0);
  std::printf("watch.format=%dx%d\n", w.counts.width, w.counts.height);
  std::printf("watch.delivered=%llu\n", static_cast<unsigned long long>(w.counts.pictures));
  std::printf("watch.shown=%llu\n", static_cast<unsigned long long>(window.watched().pictures_shown()));
  // Prints -1 while no picture has arrived yet.
  std::printf("watch.first_picture_ms=%.0f\n", w.counts.first_picture_ms);
  // Over the last few seconds, from the test camera's time strip.
  std::printf("watch.delay_read=%llu\n", static_cast<unsigned long long>(w.counts.recent_delay.read));
  std::printf("watch.delay_median_ms=%.0f\n", w.counts.recent_delay.median_ms);
  std::printf("watch.catch_ups=%d\n", w.counts.catch_ups);
  std::printf("watch.jumps=%d\n", w.counts.jumps);
  std::printf("watch.reconnecting=%d\n", w.reconnecting ? 1 : 0);
  std::printf("watch.outages=%d\n", w.outages);
  std::printf("sound.device=%s\n", qPrintable(w.sound_device));
  std::printf("sound.delivered=%llu\n", static_cast<unsigned long long>(w.counts.sound_buffers));
  std::printf("sound.heard=%llu\n", static_cast<unsigned long long>(w.sound_played));
  // Flushed so that a script reading a pipe gets the whole report even if the process ends soon
  // after.
  std::fflush(stdout);
}

bool write_outputs(room_window& window, const run_options& run) {
  bool written = true;
  // &= keeps the result false once any save has failed; saving a null image fails, which is what
  // the message below points to.
  if (!run.screenshot.isEmpty()) written &= window.grab().save(run.screenshot);
  if (!run.snapshots.isEmpty()) {
    // The directory is not created here, so it has to exist already.
    const QDir dir(run.snapshots);
    written &= window.preview().picture().save(dir.filePath("preview.png"));
    written &= window.watched().picture().save(dir.filePath("watched.png"));
  }
  if (!written) std::fprintf(stderr, "room_window: an image could not be written (no picture yet?)\n");
  // The report is printed even when an image could not be written.
  if (run.report) print_report(window);
  return written;
}

}  // namespace

int main(int argc, char** argv) {
  // The help needs no display.
  if (std::any_of(argv + 1, argv + argc, [](const char* a) { return !std::strcmp(a, "--help") || !std::strcmp(a, "-h"); })) {
    QCoreApplication app(argc, argv);
    run_options run;
    parse(app, run);
  }
  QApplication app(argc, argv);
  run_options run;
  // Status 2 marks bad options; parse has already printed why.
  if (!parse(app, run)) return 2;

  int exit_code = 0;
  {
    room_window window(run.window);
    window.resize(1100, 560);
    window.show();
    window.start(run.host_url, run.watch_url);
    if (run.quit_after > 0)
      QTimer::singleShot(static_cast<int>(run.quit_after * 1000), &window, [&] {
        if (!write_outputs(window, run)) exit_code = 1;
        window.close();
      });
    // Returns once the last window is closed, by the user or by the timer above.
    const int result = app.exec();
    // A failed write in the timer outranks exec's result.
    if (exit_code == 0) exit_code = result;
    // Without --quit-after, outputs are written after the user closed the window; the window
    // object still exists in this block, so its pictures and figures can still be read.
    if (run.quit_after <= 0 && (run.report || !run.screenshot.isEmpty() || !run.snapshots.isEmpty()) &&
        !write_outputs(window, run))
      exit_code = 1;
  }
  return exit_code;
}
