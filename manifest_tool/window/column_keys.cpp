/*
 * Filters a tree view's key presses so that unmodified Left and Right move the current cell to the
 * nearest listed, visible column in screen order. eventFilter() hands each key press on the view
 * to key_event(), which returns true when it has used the key and false to leave it to the view.
 * In the tree column the view keeps Left and keeps Right on a closed row. tree_column() finds that
 * column, and neighbour() finds the target column.
 */
#include "column_keys.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QTreeView>

column_keys::column_keys(QTreeView *view, QList<int> columns)
    : QObject(view), view_(view), columns_(std::move(columns))
{
    view_->installEventFilter(this);
}

bool column_keys::eventFilter(QObject *watched, QEvent *event)
{
    // Any other event, or a key that key_event() declines, goes on to the view unchanged.
    return watched == view_ && event->type() == QEvent::KeyPress && key_event(*static_cast<QKeyEvent *>(event));
}

bool column_keys::key_event(const QKeyEvent &key)
{
    // Arrow keys may carry the keypad modifier; with any other they select
    // or scroll as the view has them do.
    if (key.modifiers() & ~Qt::KeypadModifier)
        return false;
    if (key.key() != Qt::Key_Left && key.key() != Qt::Key_Right)
        return false;
    const QModelIndex current = view_->currentIndex();
    if (!current.isValid())
        return false;
    // Forward is rightwards on screen, leftwards in a right-to-left layout.
    const int step = (key.key() == Qt::Key_Right) != view_->isRightToLeft() ? 1 : -1;
    if (current.column() == tree_column()) {
        const QModelIndex row = current.siblingAtColumn(tree_column());
        const bool closed = view_->itemsExpandable() && view_->model()->hasChildren(row) && !view_->isExpanded(row);
        // Closed only counts when the row has children and the view lets rows expand, so Right on
        // a file or an open row moves across.
        if (step < 0 || closed)
            return false;
    }
    const int next = neighbour(current.column(), step);
    if (next >= 0)
        view_->setCurrentIndex(current.siblingAtColumn(next));
    // With no column that way the key is still taken, so the view does not act on it.
    return true;
}

int column_keys::tree_column() const
{
    const int position = view_->treePosition();
    // treePosition() is negative when the tree sits in the first visual section, whose logical
    // column is looked up.
    return position >= 0 ? position : view_->header()->logicalIndex(0);
}

int column_keys::neighbour(int column, int step) const
{
    const QHeaderView *header = view_->header();
    const int from = header->visualIndex(column);
    int best = -1;
    for (int candidate : columns_) {
        // Distance counts sections in the step's direction. From visual section 2 with step -1, a
        // candidate at section 4 gives -2 and is skipped, while one at section 0 gives 2.
        const int distance = (header->visualIndex(candidate) - from) * step;
        if (distance <= 0 || view_->isColumnHidden(candidate))
            continue;
        // The smallest positive distance wins, so the nearest column that way is kept.
        if (best < 0 || distance < (header->visualIndex(best) - from) * step)
            best = candidate;
    }
    return best;
}
