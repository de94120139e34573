#pragma once

#include <QList>
#include <QTreeView>

// The tree of relmint's window (tv_dir). Screen readers see it through
// tree_accessible, whose cells can press the row buttons; the view counts
// the changes of its rows so that the accessible tree knows when to
// number them again.
// GUI thread only.
class mark_tree_view : public QTreeView {
    Q_OBJECT

public:
    explicit mark_tree_view(QWidget *parent = nullptr);

    void setModel(QAbstractItemModel *model) override;

    // Changes whenever the rows in view order may have changed: the model's
    // rows, or a row opened or closed.
    quint64 rows_generation() const { return rows_generation_; }
    // Changes whenever the model's indexes may have been remade.
    quint64 model_generation() const { return model_generation_; }

protected:
    // Called after every layout of the rows, expandAll() included, which
    // emits no expanded() signal.
    void updateGeometries() override;

private:
    void model_changed();

    QList<QMetaObject::Connection> model_connections_;
    quint64 rows_generation_ = 0;
    quint64 model_generation_ = 0;
};
