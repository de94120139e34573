// The newest picture from a library thread, for the GUI thread. A picture
// that arrives before the GUI took the one before replaces it: the window
// always shows the latest, and nothing piles up behind a busy GUI thread.
#pragma once

#include <QImage>
#include <QMutex>
#include <QObject>

class latest_picture : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // Any thread.
  void post(QImage picture);
  // GUI thread, on picture_ready(); a null image when there is none.
  QImage take();

 signals:
  // Once per picture taken; the connection queues it to the GUI thread.
  void picture_ready();

 private:
  QMutex mutex_;  // guards both below
  QImage picture_;
  bool announced_ = false;
};
