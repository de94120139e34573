// room_window's controls and texts, driven as a user drives them: keys into
// the latency box, the Host button against a private nginx, and the texts
// the window shows for each side's figures.
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include "pulse_server.h"
#include "room_window.h"

namespace {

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
};

QTEST_MAIN(room_window_controls)
#include "tst_room_window_controls.moc"
