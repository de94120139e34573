// room_window's controls and texts, driven as a user drives them: keys into
// the latency box, the Host button against a private nginx, and the texts
// the window shows for each side's figures.
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QRegularExpression>
#include <QTest>

#include <functional>
#include <vector>

#include "figures_text.h"
#include "player_callback.h"
#include "time_strip/time_strip.h"
#include "pulse_server.h"
#include "room_window.h"
#include "rtmp_server.h"
#include "tcp_relay.h"

namespace {

// A side's figures and what its text must and must not say.
struct text_case {
  const char* name;
  std::function<QString()> text;
  QStringList says;
  QStringList never_says;
};

watch_figures watching_a_room() {
  watch_figures f;
  f.watching = true;
  f.counts.width = 640;
  f.counts.height = 480;
  f.counts.pictures = 300;
  f.counts.first_picture_ms = 600;
  f.counts.channels = 2;
  f.counts.sample_rate = 44100;
  f.counts.sound_buffers = 400;
  f.sound_device = "PulseAudio at unix:/run/user/1000/pulse/native";
  return f;
}

capture_figures capturing() {
  capture_figures f;
  f.counts.width = 640;
  f.counts.height = 480;
  f.counts.bits_per_pixel = 16;
  f.counts.frames = 90;
  f.counts.channels = 2;
  f.counts.sample_rate = 44100;
  f.counts.sound_buffers = 120;
  return f;
}

const std::vector<text_case>& text_cases() {
  static const std::vector<text_case> cases{
      {"player stopped before any stream", [] { return describe(watch_figures{}); },
       {"Player: stopped"}, {"0x0", "0 Hz", "0 channels"}},
      {"player stopped after a stream",
       [] {
         watch_figures f = watching_a_room();
         f.watching = false;
         return describe(f);
       },
       {"Player: stopped"}, {"640x480", "44100 Hz"}},
      {"watching before the formats are known",
       [] {
         watch_figures f;
         f.watching = true;
         return describe(f);
       },
       {"Player: watching"}, {"0x0", "0 Hz", "0 channels"}},
      {"a stream back after an outage whose read failed",
       [] {
         watch_figures f = watching_a_room();
         f.outages = 1;
         f.counts.last_status = vidlark_status_read_failed;
         return describe(f);
       },
       {"came back after 1 outage,"}, {"read failed", "outages"}},
      {"a stream whose read failed, being played again",
       [] {
         watch_figures f = watching_a_room();
         f.reconnecting = true;
         f.outages = 2;
         f.counts.last_status = vidlark_status_read_failed;
         return describe(f);
       },
       {"reconnecting", "a read failed"}, {"came back"}},
      {"one sound channel, one buffer",
       [] {
         watch_figures f = watching_a_room();
         f.counts.channels = 1;
         f.counts.sound_buffers = 1;
         f.counts.pictures = 1;
         return describe(f);
       },
       {"1 channel,", "1 buffer ", "1 delivered"}, {"1 channels", "1 buffers"}},
      {"camera and microphone before their formats", [] { return describe(capture_figures{}); },
       {"Camera: ", "Microphone: "}, {"0x0", "0 Hz", "0 channels", "0 bits"}},
      {"one channel, one frame, one packet",
       [] {
         capture_figures f = capturing();
         f.counts.channels = 1;
         f.counts.frames = 1;
         f.counts.sound_buffers = 1;
         f.hosting = true;
         f.written.video_frames = 1;
         return describe(f);
       },
       {"1 channel,", "1 frame ", "1 buffer", "1 video packet "}, {"1 channels", "1 frames", "1 buffers", "1 video packets"}},
  };
  return cases;
}

room_window_options quiet_options() {
  room_window_options options;
  options.size = QSize(320, 240);  // the least encoding work
  return options;
}

}  // namespace

class room_window_controls : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { lrk::test::use_no_sound_server(); }

  void texts_describe_what_there_is_data() {
    QTest::addColumn<int>("index");
    for (int i = 0; i < static_cast<int>(text_cases().size()); ++i) QTest::newRow(text_cases()[i].name) << i;
  }
  void texts_describe_what_there_is() {
    QFETCH(int, index);
    const text_case& c = text_cases()[index];
    const QString text = c.text();
    for (const QString& said : c.says) QVERIFY2(text.contains(said), qPrintable(text + "\nlacks: " + said));
    for (const QString& unsaid : c.never_says)
      QVERIFY2(!text.contains(unsaid), qPrintable(text + "\nsays: " + unsaid));
  }

  // The player's callback as the player calls it: a picture from the test
  // camera, whose capture time gives the running delay, and the live-edge
  // lines of its log.
  void delay_and_live_edge_events_are_read() {
    latest_picture pictures;
    sound_output sound([] {});
    player_callback callback(&pictures, &sound, false);
    callback.start_counting();
    constexpr int width = 320, height = 240;
    std::vector<unsigned char> picture(width * height * 3, 0x80);
    const std::uint32_t captured = time_strip::clock_ms() - 400;
    // Bottom row first: the top row is the last in memory.
    time_strip::paint(picture.data() + (height - 1) * width * 3, -width * 3, width, height,
                      time_strip::pixel_layout::bgr24, captured);
    callback.on_video_format(width, height, 24);
    callback.on_video_frame(picture.data(), static_cast<int>(picture.size()));

    callback.on_log(0, "live edge: catch-up started, backlog %d ms", 900);
    QVERIFY(callback.counts().catching_up);
    callback.on_log(0, "live edge: jumped to the live edge, backlog %d ms", 2600);
    callback.on_log(0, "live edge: catch-up ended, backlog %d ms", 150);
    callback.on_log(0, "live edge: catch-up started, backlog %d ms", 700);
    callback.on_log(0, "pictures on their own clock: %d ms without sound", 1000);

    const watch_counts counts = callback.counts();
    QCOMPARE(counts.recent_delay.read, 1u);
    QVERIFY2(counts.recent_delay.median_ms >= 400 && counts.recent_delay.median_ms < 1400,
             qPrintable(QString::number(counts.recent_delay.median_ms)));
    QCOMPARE(counts.catch_ups, 2);
    QCOMPARE(counts.jumps, 1);
    QVERIFY(counts.catching_up);
    QCOMPARE(counts.largest_backlog_ms, 2600);

    watch_figures figures;
    figures.watching = true;
    figures.latency_target_ms = 300;
    figures.counts = counts;
    const QString text = describe(figures);
    QVERIFY2(text.contains(QString("Delay from capture: %1 ms (median of the last 3 s)")
                               .arg(counts.recent_delay.median_ms)),
             qPrintable(text));
    QVERIFY2(text.contains("Live edge: within 300 ms; 2 catch-ups, 1 jump, catching up now"), qPrintable(text));
  }

  // The devices found, counted in the status line: on every machine the
  // built-in camera and microphone are among them.
  void devices_are_counted_in_words() {
    room_window window(quiet_options());
    auto* cameras = window.findChild<QComboBox*>("cameras");
    auto* microphones = window.findChild<QComboBox*>("microphones");
    auto* status = window.findChild<QLabel*>("status");
    QVERIFY(cameras && microphones && status);
    QTRY_VERIFY(cameras->count() > 0 && microphones->count() > 0);
    const auto counted = [](int n, const QString& one) { return QString("%1 %2%3").arg(n).arg(one, n == 1 ? "" : "s"); };
    QCOMPARE(status->text(), counted(cameras->count(), "camera") + ", " + counted(microphones->count(), "microphone"));
  }

  // Typed digits are one target, given to the player once editing ends;
  // the arrows give theirs at once.
  void latency_target_is_applied_once_editing_ends_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("finish");  // the key that ends the edit
    QTest::addColumn<int>("shown");
    QTest::addColumn<QString>("text");
    QTest::newRow("500, Enter") << "500" << int(Qt::Key_Return) << 500 << "500 ms";
    QTest::newRow("2000, Tab") << "2000" << int(Qt::Key_Tab) << 2000 << "2000 ms";
    QTest::newRow("10000, Enter") << "10000" << int(Qt::Key_Enter) << 10000 << "10000 ms";
    // Below the player's least target: its least.
    QTest::newRow("50, Enter") << "50" << int(Qt::Key_Return) << 100 << "100 ms";
    QTest::newRow("0, Enter") << "0" << int(Qt::Key_Return) << 0 << "the stream's pace";
    // Past the player's greatest target the last digit is not taken.
    QTest::newRow("20000, Enter") << "20000" << int(Qt::Key_Return) << 2000 << "2000 ms";
  }
  void latency_target_is_applied_once_editing_ends() {
    QFETCH(QString, typed);
    QFETCH(int, finish);
    QFETCH(int, shown);
    QFETCH(QString, text);
    room_window window(quiet_options());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* box = window.findChild<QSpinBox*>("latency_target");
    QVERIFY(box);
    QSignalSpy targets(&window.watch_side(), &watch_session::latency_target_set);

    box->setFocus();
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, typed);
    QTest::keyClick(box, Qt::Key(finish));
    // Signals from the library thread arrive in order: once the last call
    // made is seen, every earlier one is too.
    QTRY_VERIFY(!targets.isEmpty() && targets.last().at(0).toInt() == box->value());
    QCOMPARE(box->value(), shown);
    QCOMPARE(box->text(), text);
    QCOMPARE(targets.size(), 1);
    QCOMPARE(targets.at(0).at(1).toInt(), 0);  // the player took it

    box->setFocus();
    QTest::keyClick(box, Qt::Key_Up);
    const int stepped = shown == 10000 ? 10000 : shown + 100;
    if (stepped != shown) {
      QTRY_COMPARE(targets.size(), 2);
      QCOMPARE(targets.last().at(0).toInt(), stepped);
    }
    QCOMPARE(box->value(), stepped);
  }

  // A second room's counters start from nothing together: packets as well
  // as bytes (the library keeps its packet count until told otherwise).
  void a_rooms_counters_start_together() {
    lrk::test::rtmp_server server;
    room_window window(quiet_options());
    auto* host = window.findChild<QPushButton*>("host_button");
    QVERIFY(host);
    std::vector<capture_figures> second_room;
    bool in_second_room = false;
    QObject watcher;
    connect(&window.capture_side(), &capture_session::figures_ready, &watcher, [&](const capture_figures& f) {
      if (in_second_room && f.hosting) second_room.push_back(f);
    });

    window.start(QString::fromStdString(server.url("room")), QString());
    // A second's worth of packets: far more than a room has written when
    // the figures right after its start are taken.
    QTRY_VERIFY_WITH_TIMEOUT(window.capture_state().hosting && window.capture_state().written.video_frames >= 30,
                             20000);
    const capture_figures first = window.capture_state();
    QTest::mouseClick(host, Qt::LeftButton);  // unhost
    QTRY_VERIFY_WITH_TIMEOUT(host->isEnabled() && host->text() == "Host", 20000);
    in_second_room = true;
    QTest::mouseClick(host, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!second_room.empty(), 20000);
    const capture_figures& second = second_room.front();
    QVERIFY2(second.written.video_frames < first.written.video_frames,
             qPrintable(QString("the second room starts at %1 packets, the first ended at %2 or more")
                            .arg(second.written.video_frames).arg(first.written.video_frames)));
    QVERIFY(second.written.video_bytes < first.written.video_bytes);
    // Its text says as much.
    QTRY_VERIFY(window.findChild<QLabel*>("capture_text")->text().contains("Hosting: "));
  }

  // A stream that goes away and comes back: the offline time goes on while
  // the player's thread is held by a play() that cannot get through, and
  // once pictures are back the line says so, without the old failure.
  void a_stream_away_and_back() {
    lrk::test::rtmp_server server;
    lrk::test::tcp_relay relay(server.port());
    room_window window(quiet_options());
    auto* text = window.findChild<QLabel*>("watch_text");
    QVERIFY(text);
    window.start(QString::fromStdString(server.url("room")), QString::fromStdString(relay.rtmp_url("room")));
    QTRY_VERIFY_WITH_TIMEOUT(window.watch_state().counts.pictures > 0, 20000);

    relay.pause();  // the next play() is held until its own time-out
    relay.cut();    // the stream ends at once
    const QRegularExpression offline("reconnecting, ([0-9.]+) s offline");
    const auto offline_s = [&] {
      const QRegularExpressionMatch m = offline.match(text->text());
      return m.hasMatch() ? m.captured(1).toDouble() : -1.0;
    };
    QTRY_VERIFY_WITH_TIMEOUT(offline_s() >= 0, 20000);
    const double first = offline_s();
    // Ticks are half a second apart; the held play() lasts five.
    QTRY_VERIFY_WITH_TIMEOUT(offline_s() >= first + 1.5, 4000);
    QVERIFY2(text->text().contains("(a read failed)"), qPrintable(text->text()));

    relay.resume();
    QTRY_VERIFY_WITH_TIMEOUT(text->text().contains("came back after 1 outage"), 20000);
    QVERIFY2(!text->text().contains("failed"), qPrintable(text->text()));
    QVERIFY2(text->text().startsWith("Player: watching ("), qPrintable(text->text()));
  }

  // The pictures keep their size whatever each side's text says: from a
  // stopped player to a stream back after outages, with long names.
  void picture_areas_keep_their_size() {
    room_window window(quiet_options());
    window.resize(1100, 560);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Only the layouts' own events: the sessions' figures would replace
    // the texts under test.
    const auto sizes = [&] {
      for (int nested = 0; nested < 3; ++nested) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
      return std::pair(window.preview().size(), window.watched().size());
    };
    window.show_watch_figures(watch_figures{});
    window.show_capture_figures(capture_figures{});
    const auto first = sizes();
    QVERIFY(first.first.height() > 120 && first.second.height() > 120);

    watch_figures watching = watching_a_room();
    watching.outages = 12;
    watching.last_outage_ms = 123456;
    watching.latency_target_ms = 2500;
    watching.counts.catch_ups = 1234;
    watching.counts.jumps = 56;
    watching.counts.catching_up = true;
    watching.counts.recent_delay.read = 90;
    watching.counts.recent_delay.median_ms = 1234;
    watching.stream.video_bytes = 12345678901;
    watching.sound_device = "PulseAudio at unix:/run/user/1000/a/rather/long/path/to/the/pulse/server/native";
    capture_figures hosting = capturing();
    hosting.hosting = true;
    hosting.written.video_frames = 123456789;
    hosting.written.video_bytes = 123456789012;
    hosting.counts.refused_video = 12345;
    hosting.counts.refused_audio = 67890;
    window.show_watch_figures(watching);
    window.show_capture_figures(hosting);
    QCOMPARE(sizes(), first);
    window.show_watch_figures(watch_figures{});
    QCOMPARE(sizes(), first);
  }
};

QTEST_MAIN(room_window_controls)
#include "tst_room_window_controls.moc"
