#include "room_window.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "common/masked_address.h"
#include "figures_text.h"
#include "result_text.h"

namespace {

constexpr int figures_interval_ms = 500;

// The player's latency targets: 0 (the stream's pace), or from its least to
// its greatest. Digits are taken as typed, the values in between the two
// ranges included (a target of 500 is typed through 5 and 50); editing ends
// on one the player takes, and the arrows step over the gap.
class latency_box : public QSpinBox {
 public:
  static constexpr int least_ms = 100, greatest_ms = 10000;

  latency_box() {
    setRange(0, greatest_ms);
    setSingleStep(100);
    setSuffix(" ms");
    setSpecialValueText("the stream's pace");
    // valueChanged only once editing ends (Enter, focus out) or an arrow
    // steps: each keystroke given to the player would restart its catch-up.
    setKeyboardTracking(false);
  }

  QValidator::State validate(QString& text, int& pos) const override {
    const QValidator::State state = QSpinBox::validate(text, pos);
    if (state != QValidator::Acceptable) return state;
    const int ms = valueFromText(text);
    return ms > 0 && ms < least_ms ? QValidator::Intermediate : state;
  }

  void fixup(QString& text) const override {
    const int ms = valueFromText(text);
    if (ms > 0 && ms < least_ms) text = textFromValue(least_ms);
  }

  void stepBy(int steps) override {
    const int next = value() + steps * singleStep();
    if (next > 0 && next < least_ms)
      setValue(steps < 0 ? 0 : least_ms);
    else
      QSpinBox::stepBy(steps);
  }
};

// The room each side's figures have: at least the most lines they take
// (figures_text.cpp: 7 and 4). The capture side's is two lines shorter, about
// the height of its third form row, so that both pictures stand level.
constexpr int watch_lines = 7, capture_lines = 5;

// A text that keeps its room whatever it says, so that the pictures above
// keep their size: as tall as `lines` lines, and as wide as its side (a
// longer line is cut at the edge rather than widening the side).
// An address as the status line shows it: without its stream name, which
// is the room's key (a screenshot or a screen share would give it away).
QString shown(const QString& address) {
  return QString::fromStdString(lrk::masked_address(address.trimmed().toStdString()));
}

QLabel* fixed_text(const char* name, int lines) {
  auto* label = new QLabel;
  label->setObjectName(name);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  label->setFixedHeight(label->fontMetrics().lineSpacing() * lines + 2 * label->frameWidth());
  return label;
}

}  // namespace

room_window::room_window(const room_window_options& options, QWidget* parent)
    : QWidget(parent),
      options_(options),
      capture_(&preview_pictures_, options.size, options.low_latency, options.tls),
      watch_(&watched_pictures_, options.verbose, options.latency_ms, options.tls) {
  setWindowTitle("room_window");
  status_ = fixed_text("status", 1);
  status_->setText("Starting the preview");
  // Two halves, whatever each side holds.
  auto* sides = new QHBoxLayout;
  sides->addWidget(build_capture_side(), 1);
  sides->addWidget(build_watch_side(), 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(sides);
  layout->addWidget(status_);

  // Pictures are posted from the libraries' threads; the queued
  // connections bring them to this thread.
  connect(&preview_pictures_, &latest_picture::picture_ready, this,
          [this] { preview_view_->show_picture(preview_pictures_.take()); }, Qt::QueuedConnection);
  connect(&watched_pictures_, &latest_picture::picture_ready, this,
          [this] { watched_view_->show_picture(watched_pictures_.take()); }, Qt::QueuedConnection);

  connect(&capture_, &capture_session::devices_listed, this, &room_window::show_devices);
  connect(&capture_, &capture_session::hosting_changed, this, &room_window::hosting_changed);
  connect(&capture_, &capture_session::figures_ready, this, &room_window::show_capture_figures);
  connect(&watch_, &watch_session::watching_changed, this, &room_window::watching_changed);
  connect(&watch_, &watch_session::figures_ready, this, &room_window::show_watch_figures);
  connect(&figures_timer_, &QTimer::timeout, this, [this] {
    capture_.request_figures();
    watch_.request_figures();
    // Times since a moment go on counting while the library thread is busy.
    watch_text_->setText(describe(watch_figures_));
  });
  figures_timer_.start(figures_interval_ms);

  capture_.open(options.camera, options.microphone);
}

QWidget* room_window::build_capture_side() {
  auto* box = new QGroupBox("Local camera (castbay)");
  preview_view_ = new picture_view("No camera picture yet");
  capture_text_ = fixed_text("capture_text", capture_lines);
  cameras_ = new QComboBox;
  cameras_->setObjectName("cameras");
  microphones_ = new QComboBox;
  microphones_->setObjectName("microphones");
  host_address_ = new QLineEdit;
  host_address_->setPlaceholderText("rtmp://host/live/room");
  host_button_ = new QPushButton("Host");
  host_button_->setObjectName("host_button");
  auto* host_row = new QHBoxLayout;
  host_row->addWidget(host_address_);
  host_row->addWidget(host_button_);
  auto* form = new QFormLayout;
  form->addRow("Camera:", cameras_);
  form->addRow("Microphone:", microphones_);
  form->addRow("Host to:", host_row);
  auto* layout = new QVBoxLayout(box);
  layout->addWidget(preview_view_, 1);
  layout->addWidget(capture_text_);
  layout->addLayout(form);
  connect(host_button_, &QPushButton::clicked, this, &room_window::toggle_hosting);
  connect(host_address_, &QLineEdit::returnPressed, this, &room_window::toggle_hosting);
  return box;
}

QWidget* room_window::build_watch_side() {
  auto* box = new QGroupBox("Watched room (vidlark)");
  watched_view_ = new picture_view("Not watching");
  watch_text_ = fixed_text("watch_text", watch_lines);
  watch_address_ = new QLineEdit;
  watch_address_->setPlaceholderText("rtmp://host/live/room");
  watch_button_ = new QPushButton("Watch");
  auto* watch_row = new QHBoxLayout;
  watch_row->addWidget(watch_address_);
  watch_row->addWidget(watch_button_);
  latency_ = new latency_box;
  latency_->setObjectName("latency_target");
  latency_->setValue(options_.latency_ms);
  auto* form = new QFormLayout;
  form->addRow("Watch:", watch_row);
  form->addRow("Latency target:", latency_);
  // Applied once editing ends, also while watching.
  connect(latency_, &QSpinBox::valueChanged, &watch_, &watch_session::set_latency_target);
  auto* layout = new QVBoxLayout(box);
  layout->addWidget(watched_view_, 1);
  layout->addWidget(watch_text_);
  layout->addLayout(form);
  connect(watch_button_, &QPushButton::clicked, this, &room_window::toggle_watching);
  connect(watch_address_, &QLineEdit::returnPressed, this, &room_window::toggle_watching);
  return box;
}

void room_window::start(const QString& host_url, const QString& watch_url) {
  host_address_->setText(host_url);
  watch_address_->setText(watch_url);
  if (!host_url.isEmpty()) {
    watch_when_hosted_ = watch_url;  // a room can be watched once it is up
    toggle_hosting();
  } else if (!watch_url.isEmpty()) {
    toggle_watching();
  }
}

void room_window::show_capture_figures(const capture_figures& figures) {
  capture_figures_ = figures;
  capture_text_->setText(describe(figures));
}

void room_window::show_watch_figures(const watch_figures& figures) {
  watch_figures_ = figures;
  watch_text_->setText(describe(figures));
}

void room_window::show_devices(const QList<capture_device>& cameras,
                               const QList<capture_device>& microphones) {
  const auto fill = [](QComboBox* box, const QList<capture_device>& devices, const QString& chosen) {
    const QSignalBlocker quiet(box);
    for (const capture_device& device : devices) box->addItem(device.name, device.path);
    box->setCurrentIndex(std::max(0, box->findData(chosen)));
  };
  fill(cameras_, cameras, options_.camera);
  fill(microphones_, microphones, options_.microphone);
  connect(cameras_, &QComboBox::currentIndexChanged, this, &room_window::choose_devices);
  connect(microphones_, &QComboBox::currentIndexChanged, this, &room_window::choose_devices);
  status_->setText(describe_devices(cameras.size(), microphones.size()));
}

void room_window::choose_devices() {
  capture_.choose_devices(cameras_->currentData().toString(), microphones_->currentData().toString());
}

void room_window::toggle_hosting() {
  host_button_->setEnabled(false);  // until the library answers
  if (hosting_) {
    capture_.unhost();
    return;
  }
  status_->setText("Hosting to " + shown(host_address_->text()) + "...");
  capture_.host(host_address_->text().trimmed());
}

void room_window::toggle_watching() {
  watch_button_->setEnabled(false);  // until the library answers
  if (watching_) {
    watch_.stop();
    return;
  }
  status_->setText("Connecting to " + shown(watch_address_->text()) + "...");
  watch_.watch(watch_address_->text().trimmed());
}

void room_window::hosting_changed(bool hosting, int code) {
  hosting_ = hosting;
  host_button_->setText(hosting ? "Unhost" : "Host");
  host_button_->setEnabled(true);
  host_address_->setReadOnly(hosting);
  cameras_->setEnabled(!hosting);  // a room keeps its devices
  microphones_->setEnabled(!hosting);
  if (code != castbay_room_ok)
    status_->setText(QString("Hosting to %1 failed: %2 (code %3)")
                         .arg(shown(host_address_->text()), room_result_text(code)).arg(code));
  else
    status_->setText(hosting ? "Hosting to " + shown(host_address_->text()) : "Not hosting");
  if (hosting && watch_address_->text().isEmpty()) watch_address_->setText(host_address_->text());
  const QString watch_now = std::exchange(watch_when_hosted_, QString());
  if (hosting && !watch_now.isEmpty() && !watching_) toggle_watching();
}

void room_window::watching_changed(bool watching, int code) {
  watching_ = watching;
  watch_button_->setText(watching ? "Stop" : "Watch");
  watch_button_->setEnabled(true);
  watch_address_->setReadOnly(watching);
  if (!watching) watched_view_->clear();
  if (code != vidlark_play_ok)
    status_->setText(QString("Watching %1 failed: %2 (code %3)")
                         .arg(shown(watch_address_->text()), play_result_text(code)).arg(code));
  else
    status_->setText(watching ? "Watching " + shown(watch_address_->text()) : "Not watching");
}
