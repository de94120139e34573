/*
 * A tree view that has Qt's accessibility build tree_accessible for it, through a factory
 * installed once. It also keeps two counters that tree_accessible can compare. rows_generation_
 * rises on expand, collapse, every geometry update and every model change. model_generation_ rises
 * when the model is replaced or reports a reset, layout change, or rows or columns added, moved or
 * removed. setModel() moves those signal connections from the old model to the new one.
 */
#include "mark_tree_view.h"

#include "tree_accessible.h"

#include <QAccessible>

namespace {

QAccessibleInterface *accessible_factory(const QString &class_name, QObject *object)
{
    // The match is by exact class name, so subclasses are not covered; returning null leaves other
    // classes to Qt's own interfaces.
    if (class_name == QLatin1String(mark_tree_view::staticMetaObject.className()) && object->isWidgetType())
        return new tree_accessible(static_cast<mark_tree_view *>(object));
    return nullptr;
}

} // namespace

mark_tree_view::mark_tree_view(QWidget *parent) : QTreeView(parent)
{
    // Before anything can ask for the view's interface.
    static const bool installed = [] {
        QAccessible::installFactory(accessible_factory);
        return true;
    }();
    Q_UNUSED(installed);
    connect(this, &QTreeView::expanded, this, [this] { ++rows_generation_; });
    connect(this, &QTreeView::collapsed, this, [this] { ++rows_generation_; });
}

void mark_tree_view::setModel(QAbstractItemModel *new_model)
{
    // Setting the same model again keeps its connections and counters as they are.
    if (new_model == model())
        return;
    // The old model's connections are dropped first, so its later signals no longer bump the
    // counters.
    for (const QMetaObject::Connection &connection : model_connections_)
        disconnect(connection);
    model_connections_.clear();
    QTreeView::setModel(new_model);
    // The counters rise even when the model is cleared to null.
    model_changed();
    if (!new_model)
        return;
    const auto changed = [this] { model_changed(); };
    model_connections_ = {
        connect(new_model, &QAbstractItemModel::modelReset, this, changed),
        connect(new_model, &QAbstractItemModel::layoutChanged, this, changed),
        connect(new_model, &QAbstractItemModel::rowsInserted, this, changed),
        connect(new_model, &QAbstractItemModel::rowsRemoved, this, changed),
        connect(new_model, &QAbstractItemModel::rowsMoved, this, changed),
        connect(new_model, &QAbstractItemModel::columnsInserted, this, changed),
        connect(new_model, &QAbstractItemModel::columnsRemoved, this, changed),
    };
}

void mark_tree_view::updateGeometries()
{
    QTreeView::updateGeometries();
    ++rows_generation_;
}

void mark_tree_view::model_changed()
{
    ++model_generation_;
    ++rows_generation_;
}
