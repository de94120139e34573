#pragma once

#include <QAccessibleWidget>
#include <QHash>
#include <QModelIndex>
#include <QPointer>
#include <vector>

class mark_tree_view;

// What assistive technology sees of relmint's tree: the tree and its cells
// as Qt shows any tree view (a header row, then every row in view order, a
// cell per column, numbered as the view numbers them in its focus events),
// with three differences. A row button's cell offers the press action,
// which presses the button as Space does (Qt's cells offer only a toggle
// that selects a row by its number among its siblings, so another row). A
// cell says expanded only for a row that has rows below it. A cell that the
// model shows unavailable (row_button_delegate::available_role) says so.
// GUI thread only.
class tree_accessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit tree_accessible(mark_tree_view *view);
    ~tree_accessible() override;

    void *interface_cast(QAccessible::InterfaceType type) override;

    QAccessibleInterface *child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    QAccessibleInterface *focusChild() const override;

    // QAccessibleTableInterface
    QAccessibleInterface *caption() const override { return nullptr; }
    QAccessibleInterface *summary() const override { return nullptr; }
    QAccessibleInterface *cellAt(int row, int column) const override;
    QString columnDescription(int column) const override;
    QString rowDescription(int) const override { return {}; }
    int columnCount() const override;
    int rowCount() const override;
    int selectedCellCount() const override;
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override;
    QList<QAccessibleInterface *> selectedCells() const override;
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override;
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override;
    bool selectRow(int row) override;
    bool selectColumn(int) override { return false; }
    bool unselectRow(int row) override;
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent *event) override;

    // The row of `index` in view order (the header not counted); -1 when
    // it is not shown.
    int visual_row(const QModelIndex &index) const;
    // The interface of a cell, made once and kept while the model's indexes last.
    QAccessibleInterface *cell(const QModelIndex &index) const;
    mark_tree_view *view() const;

private:
    // Numbers the rows again when the view's rows changed since the last time.
    void update_rows() const;
    void forget_cells() const;

    // The view's rows in view order (column 0), and each one's number.
    mutable std::vector<QModelIndex> rows_;
    mutable QHash<QModelIndex, int> row_numbers_;
    mutable quint64 rows_generation_ = ~quint64(0);
    mutable quint64 model_generation_ = ~quint64(0);
    // The cell interfaces handed out, registered with QAccessible.
    mutable QHash<QModelIndex, QAccessible::Id> cells_;
    mutable std::vector<QAccessible::Id> header_cells_;
};
