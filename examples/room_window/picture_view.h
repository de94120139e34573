// Shows one side's latest picture, scaled to fit and centred, or a caption
// while there is none. GUI thread only.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

class picture_view : public QWidget {
  Q_OBJECT

 public:
  explicit picture_view(const QString& caption, QWidget* parent = nullptr);

  void show_picture(const QImage& picture);
  // Back to the caption (the side stopped).
  void clear();

  const QImage& picture() const { return picture_; }
  quint64 pictures_shown() const { return shown_; }

  QSize sizeHint() const override { return {480, 360}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString caption_;
  QImage picture_;
  quint64 shown_ = 0;
};
