#pragma once

#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

class QAbstractItemView;
class QKeyEvent;

// Paints the cells of its columns as push buttons, with the text, text
// colour and font the model gives (Qt::DisplayRole, Qt::ForegroundRole,
// Qt::FontRole; false for available_role paints it unavailable), and clicks
// them like buttons: a button pressed and released over it emits
// button_released. A press makes the button the view's current cell, as a
// click focuses a button widget, so the arrow keys go on from there. The
// view's current cell is the focused button: while the view has the focus
// it is drawn with a thick ring in the style's highlight colour, and Space
// or Enter on it emits button_released as a click does. A button widget per
// row would cost every row; this costs only the rows in view.
// GUI thread only.
class row_button_delegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    // False where a button is shown unavailable: a press still reaches
    // button_released, so that the window can say why nothing changes.
    static constexpr int available_role = Qt::UserRole + 2;

    // Watches the mouse on the view's viewport and the keys on the view; set
    // it for the button columns with QAbstractItemView::setItemDelegateForColumn.
    explicit row_button_delegate(QAbstractItemView *view);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Whether `cell` is one of this delegate's buttons.
    bool is_button(const QModelIndex &cell) const;
    // Presses the button of `cell` as a click does, for assistive technology.
    void press(const QModelIndex &cell);

signals:
    // The button of `cell` was pressed and released over it, or pressed from
    // the keyboard.
    void button_released(const QModelIndex &cell);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The button cell under a viewport position; invalid elsewhere.
    QModelIndex button_at(const QPoint &position) const;
    bool mouse_event(QEvent *event);
    bool key_event(const QKeyEvent &key);
    void set_down(bool down);

    QAbstractItemView *view_;
    // The button held down by the mouse, and whether the mouse is over it.
    QPersistentModelIndex pressed_;
    bool down_ = false;
};
