#pragma once

#include <QList>
#include <QObject>

class QKeyEvent;
class QTreeView;

// Left and Right move a tree view's current cell across the given columns,
// as they would across the cells of a table: from a row's name into its
// buttons and back. Where the tree itself has a use for the key, the tree
// keeps it: in the tree's column Left closes the row or goes to its parent,
// and Right opens a closed row before it steps on. Up and Down keep the
// column, as the view does by itself.
// GUI thread only.
class column_keys : public QObject {
    Q_OBJECT

public:
    // Watches the keys on `view`, which owns it; `columns` are the logical
    // columns the cursor may stand on.
    column_keys(QTreeView *view, QList<int> columns);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool key_event(const QKeyEvent &key);
    int tree_column() const;
    // The nearest of the columns shown `step` (+1 or -1) sections away from
    // `column` on screen; -1 when there is none that way.
    int neighbour(int column, int step) const;

    QTreeView *view_;
    QList<int> columns_;
};
