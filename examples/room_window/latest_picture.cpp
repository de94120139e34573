/*
 * post keeps only the newest picture and emits once until take clears the flag and hands that
 * picture over.
 */
#include "latest_picture.h"

#include <QMutexLocker>

void latest_picture::post(QImage picture) {
  {
    QMutexLocker lock(&mutex_);
    picture_ = std::move(picture);
    if (announced_) return;
    announced_ = true;
  }
  emit picture_ready();
}

QImage latest_picture::take() {
  QMutexLocker lock(&mutex_);
  announced_ = false;
  return std::exchange(picture_, QImage());
}
