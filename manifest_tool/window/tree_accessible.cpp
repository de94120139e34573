/*
 * Presents mark_tree_view to Qt accessibility as a table. The children are a header row, with one
 * header_cell_accessible per column, followed by one cell_accessible per shown row and column,
 * numbered (row + 1) * columns + column. tree_accessible keeps two caches: the rows in view order,
 * rebuilt when the view's rows generation moves, and the registered cell interfaces, dropped when
 * the model generation moves or the model is reset. Each cell holds a QPointer to the view and a
 * persistent index, so it reports itself invalid once the view, the index or the model goes away.
 * A cell of a row_button_delegate button presses that button; any other selectable cell selects
 * its row.
 */
#include "tree_accessible.h"

#include "mark_tree_view.h"
#include "row_button_delegate.h"

#include <QHeaderView>
#include <QItemSelectionModel>

namespace {

// A column's header: the first row of the tree's children.
class header_cell_accessible : public QAccessibleInterface {
public:
    header_cell_accessible(mark_tree_view *view, int column) : view_(view), column_(column) {}

    // Valid while the view lives and has a model, and the column is below the model's top-level
    // column count.
    bool isValid() const override { return view_ && view_->model() && column_ < view_->model()->columnCount(); }
    // No QObject stands behind a header cell; the window comes from the tree's own interface.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return parent() ? parent()->window() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(view_); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::ColumnHeader; }
    void setText(QAccessible::Text, const QString &) override {}

    QString text(QAccessible::Text type) const override
    {
        if (!isValid() || type != QAccessible::Name)
            return {};
        return view_->model()->headerData(column_, Qt::Horizontal).toString();
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        // A hidden header hides every column header, and an invalid one counts as hidden.
        state.invisible = !isValid() || view_->header()->isHidden();
        return state;
    }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QHeaderView *header = view_->header();
        const QPoint origin = header->mapToGlobal(QPoint(0, 0));
        // sectionViewportPosition follows horizontal scrolling. For example, a header at global
        // (100, 50) with a section at viewport x 120 and width 80 gives (220, 50, 80, header
        // height).
        return {origin.x() + header->sectionViewportPosition(column_), origin.y(), header->sectionSize(column_),
                header->height()};
    }

    int column() const { return column_; }

private:
    QPointer<mark_tree_view> view_;
    int column_;
};

// A cell of a row; a row button's cell presses its button.
class cell_accessible : public QAccessibleInterface,
                        public QAccessibleTableCellInterface,
                        public QAccessibleActionInterface {
public:
    cell_accessible(mark_tree_view *view, const QModelIndex &index) : view_(view), index_(index) {}

    QModelIndex index() const { return index_; }

    // Comparing the models makes a cell made before setModel() report itself invalid, even if its
    // persistent index still points into the old model.
    bool isValid() const override { return view_ && index_.isValid() && index_.model() == view_->model(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return parent() ? parent()->window() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(view_); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::TreeItem; }
    void setText(QAccessible::Text, const QString &) override {}

    // Only the table cell and action interfaces are offered; every other type returns null.
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableCellInterface)
            return static_cast<QAccessibleTableCellInterface *>(this);
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface *>(this);
        return nullptr;
    }

    QString text(QAccessible::Text type) const override
    {
        if (!isValid())
            return {};
        switch (type) {
        case QAccessible::Name: {
            // An explicit accessible text wins; an empty one falls back to the shown text.
            const QString name = index_.data(Qt::AccessibleTextRole).toString();
            return name.isEmpty() ? index_.data(Qt::DisplayRole).toString() : name;
        }
        case QAccessible::Description:
            return index_.data(Qt::AccessibleDescriptionRole).toString();
        default:
            return {};
        }
    }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect shown = view_->visualRect(index_);
        // visualRect is null for a row that is not laid out, for example one under a closed
        // parent. Such a cell has no screen rectangle.
        return shown.isNull() ? QRect() : shown.translated(view_->viewport()->mapToGlobal(QPoint(0, 0)));
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid())
            return state;
        // A cell that is laid out but scrolled outside the viewport counts as invisible.
        state.invisible = !view_->viewport()->rect().intersects(view_->visualRect(index_));
        const Qt::ItemFlags flags = index_.flags();
        // Selection and focus states are given only for selectable items. A cell that cannot be
        // selected never claims focus.
        if (flags & Qt::ItemIsSelectable) {
            state.selectable = true;
            state.focusable = true;
            state.selected = view_->selectionModel()->isSelected(index_);
            state.focused = view_->currentIndex() == index_;
        }
        const QVariant available = index_.data(row_button_delegate::available_role);
        // An absent available_role leaves the cell enabled; only an explicit false, or a missing
        // ItemIsEnabled flag, disables it.
        state.disabled = !(flags & Qt::ItemIsEnabled) || (available.isValid() && !available.toBool());
        // Only the tree's column opens and closes, and only a row with rows below.
        if (index_.column() == 0 && view_->model()->hasChildren(index_)) {
            state.expandable = true;
            state.expanded = view_->isExpanded(index_);
            state.collapsed = !state.expanded;
        }
        return state;
    }

    // QAccessibleTableCellInterface
    bool isSelected() const override { return isValid() && view_->selectionModel()->isSelected(index_); }
    // The header interface is the tree's child at the cell's column number, since the header row
    // comes first among the tree's children.
    QList<QAccessibleInterface *> columnHeaderCells() const override
    {
        const tree_accessible *tree = isValid() ? table_of() : nullptr;
        QAccessibleInterface *header = tree ? tree->child(index_.column()) : nullptr;
        return header ? QList<QAccessibleInterface *>{header} : QList<QAccessibleInterface *>{};
    }
    QList<QAccessibleInterface *> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return index_.column(); }
    int rowIndex() const override
    {
        const tree_accessible *tree = isValid() ? table_of() : nullptr;
        // -1 when the tree's interface cannot be found or the row is not shown, for example a row
        // under a closed parent.
        return tree ? tree->visual_row(index_) : -1;
    }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface *table() const override { return parent(); }

    // QAccessibleActionInterface
    QStringList actionNames() const override
    {
        // A button cell offers only press. Any other selectable cell offers only toggle, and a
        // cell that is neither offers nothing.
        if (buttons())
            return {pressAction()};
        if (isValid() && (index_.flags() & Qt::ItemIsSelectable))
            return {toggleAction()};
        return {};
    }

    void doAction(const QString &action) override
    {
        if (!isValid())
            return;
        if (row_button_delegate *delegate = buttons()) {
            // Any other action name on a button cell does nothing.
            if (action == pressAction())
                delegate->press(index_);
            return;
        }
        // Selects this cell's own row; the view selects whole rows, one at a time.
        if (action == toggleAction() && (index_.flags() & Qt::ItemIsSelectable) && !isSelected())
            view_->selectionModel()->select(index_, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

    QStringList keyBindingsForAction(const QString &action) const override
    {
        // Space is reported as the binding for press, matching the key that presses a row's
        // button.
        return buttons() && action == pressAction() ? QStringList{QStringLiteral("Space")} : QStringList{};
    }

private:
    // The delegate whose button this cell is; null for other cells.
    row_button_delegate *buttons() const
    {
        if (!isValid())
            return nullptr;
        // The delegate is looked up per column, and is_button then decides per index whether this
        // cell is actually a button.
        auto *delegate = qobject_cast<row_button_delegate *>(view_->itemDelegateForColumn(index_.column()));
        return delegate && delegate->is_button(index_) ? delegate : nullptr;
    }

    // Null when the view's interface is not a tree_accessible; the callers then fall back to no
    // header and row -1.
    const tree_accessible *table_of() const { return dynamic_cast<const tree_accessible *>(parent()); }

    QPointer<mark_tree_view> view_;
    QPersistentModelIndex index_;
};

} // namespace

// The interface is created with the Tree role for the view it will later reach through widget().
tree_accessible::tree_accessible(mark_tree_view *view) : QAccessibleWidget(view, QAccessible::Tree)
{
}

tree_accessible::~tree_accessible()
{
    // Registered interfaces stay owned by QAccessible until they are deleted by id, so every id
    // handed out is released here.
    forget_cells();
    for (QAccessible::Id id : header_cells_)
        QAccessible::deleteAccessibleInterface(id);
}

mark_tree_view *tree_accessible::view() const
{
    // The static_cast holds because the constructor only accepts a mark_tree_view.
    return static_cast<mark_tree_view *>(widget());
}

void *tree_accessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TableInterface)
        return static_cast<QAccessibleTableInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

void tree_accessible::forget_cells() const
{
    // Declared const so that const queries can drop the mutable cache.
    for (QAccessible::Id id : std::as_const(cells_))
        QAccessible::deleteAccessibleInterface(id);
    cells_.clear();
}

void tree_accessible::update_rows() const
{
    const mark_tree_view *tree = view();
    // A change of model generation drops the cells first, even when the row numbering itself is
    // still current.
    if (tree->model_generation() != model_generation_) {
        // The model's indexes may have been remade: the cells made for the
        // old ones go.
        forget_cells();
        model_generation_ = tree->model_generation();
    }
    if (tree->rows_generation() == rows_generation_)
        return;
    rows_.clear();
    row_numbers_.clear();
    if (const QAbstractItemModel *model = tree->model()) {
        // indexBelow() lays out pending rows first, which counts as a change:
        // the generation is read after the walk.
        for (QModelIndex row = model->index(0, 0, tree->rootIndex()); row.isValid(); row = tree->indexBelow(row)) {
            // Rows are keyed by their column-0 index. Each value is the row's position in rows_,
            // counted from 0 without the header.
            row_numbers_.insert(row, int(rows_.size()));
            rows_.push_back(row);
        }
    }
    rows_generation_ = tree->rows_generation();
}

int tree_accessible::visual_row(const QModelIndex &index) const
{
    update_rows();
    // siblingAtColumn(0) maps a cell in any column to its row's entry.
    return row_numbers_.value(index.siblingAtColumn(0), -1);
}

QAccessibleInterface *tree_accessible::cell(const QModelIndex &index) const
{
    update_rows();
    // An invalid index, such as indexAt() over empty space, or an index from another model gets no
    // interface.
    if (!index.isValid() || index.model() != view()->model())
        return nullptr;
    // An interface made earlier for this index is reused, so repeated queries return the same
    // object.
    if (const auto found = cells_.constFind(index); found != cells_.constEnd())
        return QAccessible::accessibleInterface(found.value());
    QAccessibleInterface *made = new cell_accessible(view(), index);
    // Registration hands ownership of the interface to QAccessible; only its id is kept here.
    cells_.insert(index, QAccessible::registerAccessibleInterface(made));
    return made;
}

QAccessibleInterface *tree_accessible::child(int index) const
{
    // The children's numbering depends on the column count under rootIndex.
    const int columns = columnCount();
    if (index < 0 || columns == 0)
        return nullptr;
    if (index < columns) {
        // The header list only grows. Slots for columns not yet asked for stay 0 until their
        // interface is made.
        if (header_cells_.size() < std::size_t(columns))
            header_cells_.resize(columns, 0);
        if (!header_cells_[index])
            header_cells_[index] = QAccessible::registerAccessibleInterface(new header_cell_accessible(view(), index));
        return QAccessible::accessibleInterface(header_cells_[index]);
    }
    // For example, with 3 columns, child 7 is row 7 / 3 - 1 = 1, column 7 % 3 = 1.
    return cellAt(index / columns - 1, index % columns);
}

int tree_accessible::childCount() const
{
    // The +1 counts the header row. With no model there are 0 columns, and so no children at all.
    return (rowCount() + 1) * columnCount();
}

int tree_accessible::indexOfChild(const QAccessibleInterface *child) const
{
    if (const auto *header = dynamic_cast<const header_cell_accessible *>(child))
        return header->isValid() ? header->column() : -1;
    const auto *found = dynamic_cast<const cell_accessible *>(child);
    if (!found || !found->isValid())
        return -1;
    const int row = visual_row(found->index());
    // This is the inverse of child(): visual row 1, column 2 with 3 columns gives (1 + 1) * 3 + 2
    // = 8.
    return row < 0 ? -1 : (row + 1) * columnCount() + found->index().column();
}

QAccessibleInterface *tree_accessible::childAt(int x, int y) const
{
    const QPoint at = view()->viewport()->mapFromGlobal(QPoint(x, y));
    // A point outside the viewport, for example over the header, finds no cell.
    return view()->viewport()->rect().contains(at) ? cell(view()->indexAt(at)) : nullptr;
}

QAccessibleInterface *tree_accessible::focusChild() const
{
    // The focus child is null when the view has no current index.
    return cell(view()->currentIndex());
}

QAccessibleInterface *tree_accessible::cellAt(int row, int column) const
{
    update_rows();
    // Rows are numbered in view order and columns under rootIndex. Anything outside those ranges
    // gives null.
    if (row < 0 || std::size_t(row) >= rows_.size() || column < 0 || column >= columnCount())
        return nullptr;
    return cell(rows_[row].siblingAtColumn(column));
}

QString tree_accessible::columnDescription(int column) const
{
    const QAbstractItemModel *model = view()->model();
    return model ? model->headerData(column, Qt::Horizontal).toString() : QString();
}

int tree_accessible::columnCount() const
{
    const QAbstractItemModel *model = view()->model();
    // Columns are counted under rootIndex, the same parent that update_rows walks from.
    return model ? model->columnCount(view()->rootIndex()) : 0;
}

int tree_accessible::rowCount() const
{
    update_rows();
    return int(rows_.size());
}

int tree_accessible::selectedCellCount() const
{
    // Every selected index counts, so one selected row gives one cell per column.
    return view()->selectionModel() ? int(view()->selectionModel()->selectedIndexes().size()) : 0;
}

QList<QAccessibleInterface *> tree_accessible::selectedCells() const
{
    QList<QAccessibleInterface *> cells;
    if (!view()->selectionModel())
        return cells;
    for (const QModelIndex &index : view()->selectionModel()->selectedIndexes()) {
        if (QAccessibleInterface *found = cell(index))
            cells.append(found);
    }
    return cells;
}

int tree_accessible::selectedRowCount() const
{
    return int(selectedRows().size());
}

QList<int> tree_accessible::selectedRows() const
{
    QList<int> rows;
    if (!view()->selectionModel())
        return rows;
    // selectedRows() returns only rows selected in full. A selected row that is not shown has no
    // visual number and is skipped.
    for (const QModelIndex &index : view()->selectionModel()->selectedRows()) {
        const int row = visual_row(index);
        if (row >= 0)
            rows.append(row);
    }
    return rows;
}

bool tree_accessible::isRowSelected(int row) const
{
    update_rows();
    if (row < 0 || std::size_t(row) >= rows_.size() || !view()->selectionModel())
        return false;
    const QModelIndex index = rows_[row];
    // The lookup goes by the index's row among its siblings, not by its visual number.
    return view()->selectionModel()->isRowSelected(index.row(), index.parent());
}

bool tree_accessible::selectRow(int row)
{
    update_rows();
    if (row < 0 || std::size_t(row) >= rows_.size() || !view()->selectionModel())
        return false;
    // ClearAndSelect | Rows replaces the selection with the whole row, as doAction does.
    view()->selectionModel()->select(rows_[row], QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    return true;
}

bool tree_accessible::unselectRow(int)
{
    // One row is always selected, as with the mouse and the keys.
    return false;
}

void tree_accessible::modelChange(QAccessibleTableModelChangeEvent *event)
{
    // The view tells of rows it laid out again; they are numbered afresh
    // on the next question.
    rows_generation_ = ~quint64(0);
    if (event->modelChangeType() == QAccessibleTableModelChangeEvent::ModelReset)
        model_generation_ = ~quint64(0);
}
