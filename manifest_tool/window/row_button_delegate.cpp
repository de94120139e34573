#include "row_button_delegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

namespace {

// A button's option as QPushButton builds it for painting and sizing.
QStyleOptionButton button_option(const QStyleOptionViewItem &cell, const QModelIndex &index)
{
    QStyleOptionButton button;
    button.direction = cell.direction;
    button.rect = cell.rect;
    button.palette = cell.palette;
    const QVariant colour = index.data(Qt::ForegroundRole);
    if (colour.isValid())
        button.palette.setColor(QPalette::ButtonText, colour.value<QBrush>().color());
    const QVariant font = index.data(Qt::FontRole);
    button.fontMetrics = QFontMetrics(font.isValid() ? font.value<QFont>() : cell.font);
    button.text = index.data().toString();
    button.state = cell.state & (QStyle::State_Active | QStyle::State_MouseOver);
    const QVariant available = index.data(row_button_delegate::available_role);
    if (!available.isValid() || available.toBool())
        button.state |= QStyle::State_Enabled;
    else
        button.palette.setCurrentColorGroup(QPalette::Disabled);
    return button;
}

// The focus ring: wide enough to be seen at a glance, in the colour the
// style marks selection and focus with, with a thin light edge outside it
// so that it also stands out on a selected row's highlight.
constexpr int focus_ring_width = 2;

void fill_ring(QPainter *painter, const QRect &outer, int width, const QColor &colour)
{
    painter->fillRect(QRect(outer.left(), outer.top(), outer.width(), width), colour);
    painter->fillRect(QRect(outer.left(), outer.bottom() - width + 1, outer.width(), width), colour);
    painter->fillRect(QRect(outer.left(), outer.top(), width, outer.height()), colour);
    painter->fillRect(QRect(outer.right() - width + 1, outer.top(), width, outer.height()), colour);
}

} // namespace

row_button_delegate::row_button_delegate(QAbstractItemView *view) : QStyledItemDelegate(view), view_(view)
{
    view_->viewport()->installEventFilter(this);
    view_->installEventFilter(this);
}

void row_button_delegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    QStyleOptionButton button = button_option(option, index);
    const bool sunken = down_ && pressed_ == index;
    button.state |= sunken ? QStyle::State_Sunken : QStyle::State_Raised;
    // The view passes focus to its current cell while it has focus; the
    // frame shows even with styles that draw it only after keyboard use.
    const bool focused = option.state & QStyle::State_HasFocus;
    if (focused)
        button.state |= QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange;

    painter->save();
    const QVariant font = index.data(Qt::FontRole);
    if (font.isValid())
        painter->setFont(font.value<QFont>());
    view_->style()->drawControl(QStyle::CE_PushButton, &button, painter, view_);
    if (focused) {
        const QPalette &palette = option.palette;
        fill_ring(painter, option.rect, 1, palette.color(QPalette::Active, QPalette::HighlightedText));
        fill_ring(painter, option.rect.adjusted(1, 1, -1, -1), focus_ring_width,
                  palette.color(QPalette::Active, QPalette::Highlight));
    }
    painter->restore();
}

QSize row_button_delegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // As QPushButton::sizeHint: the text's size, grown by the style's margins.
    QStyleOptionButton button = button_option(option, index);
    const QSize text = button.fontMetrics.size(Qt::TextShowMnemonic,
                                               button.text.isEmpty() ? QStringLiteral("XXXX") : button.text);
    button.rect.setSize(text);
    return view_->style()->sizeFromContents(QStyle::CT_PushButton, &button, text, view_);
}

bool row_button_delegate::is_button(const QModelIndex &cell) const
{
    return cell.isValid() && view_->itemDelegateForColumn(cell.column()) == this;
}

QModelIndex row_button_delegate::button_at(const QPoint &position) const
{
    const QModelIndex cell = view_->indexAt(position);
    return is_button(cell) ? cell : QModelIndex();
}

void row_button_delegate::set_down(bool down)
{
    if (down_ == down)
        return;
    down_ = down;
    if (pressed_.isValid())
        view_->update(pressed_);
}

void row_button_delegate::press(const QModelIndex &cell)
{
    if (is_button(cell))
        emit button_released(cell);
}

bool row_button_delegate::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == view_)
        return event->type() == QEvent::KeyPress && key_event(*static_cast<QKeyEvent *>(event));
    return watched == view_->viewport() && mouse_event(event);
}

bool row_button_delegate::key_event(const QKeyEvent &key)
{
    // Enter on the keypad carries the keypad modifier; any other modifier
    // asks the view for something else.
    if (key.modifiers() & ~Qt::KeypadModifier)
        return false;
    switch (key.key()) {
    case Qt::Key_Space:
    case Qt::Key_Select:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        break;
    default:
        return false;
    }
    const QModelIndex cell = view_->currentIndex();
    if (!is_button(cell))
        return false;
    // A held key presses once, as a held mouse button clicks once.
    if (!key.isAutoRepeat())
        emit button_released(cell);
    return true;
}

bool row_button_delegate::mouse_event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        // A button takes every press on it; the view does not start a drag
        // selection from it.
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const QModelIndex cell = button_at(mouse->position().toPoint());
        if (!cell.isValid())
            return false;
        if (mouse->button() == Qt::LeftButton) {
            // The clicked button is focused, as a button widget would be:
            // the keys go on from it, and its row is the selected one.
            if (view_->focusPolicy() & Qt::ClickFocus)
                view_->setFocus(Qt::MouseFocusReason);
            view_->setCurrentIndex(cell);
            pressed_ = cell;
            down_ = false;
            set_down(true);
        }
        return true;
    }
    case QEvent::MouseMove: {
        if (!pressed_.isValid())
            return false;
        const auto *mouse = static_cast<QMouseEvent *>(event);
        set_down(view_->visualRect(pressed_).contains(mouse->position().toPoint()));
        return true;
    }
    case QEvent::MouseButtonRelease: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (!pressed_.isValid() || mouse->button() != Qt::LeftButton)
            return button_at(mouse->position().toPoint()).isValid();
        const QModelIndex cell = pressed_;
        const bool over = view_->visualRect(cell).contains(mouse->position().toPoint());
        set_down(false);
        pressed_ = QPersistentModelIndex();
        if (over)
            emit button_released(cell);
        return true;
    }
    default:
        return false;
    }
}
