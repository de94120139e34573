/*
 * The view copies the last non-null picture it is given and repaints it letterboxed on black; a
 * null picture never replaces it, only clear does.
 */
#include "picture_view.h"

#include <QPainter>

picture_view::picture_view(const QString& caption, QWidget* parent)
    : QWidget(parent), caption_(caption) {
  setMinimumSize(160, 120);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void picture_view::show_picture(const QImage& picture) {
  if (picture.isNull()) return;
  picture_ = picture;
  // Only accepted pictures are counted, and --report prints this count as what was shown.
  ++shown_;
  update();
}

void picture_view::clear() {
  picture_ = QImage();
  update();
}

void picture_view::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  if (picture_.isNull()) {
    painter.setPen(Qt::gray);
    painter.drawText(rect(), Qt::AlignCenter, caption_);
    return;
  }
  // A 640x480 picture in an 800x400 view scales to 533x400 and is then centred, leaving black bars
  // at the sides.
  QRect target(QPoint(), picture_.size().scaled(size(), Qt::KeepAspectRatio));
  target.moveCenter(rect().center());
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(target, picture_);
}
