/*
 * An item model over a file_node tree for the marking window, with a name column, an ignore-button
 * column and a zip-button column, plus a filler column. replace_tree() flattens the tree
 * breadth-first into entries_. Each entry holds its node, its parent entry, its row under that
 * parent and the entry of its first child, and every index's internalId is an entry number.
 * clicked_ keeps, per entry, which buttons were pressed since the last reset, which turns their
 * text to the toggled look. data() derives the text, style, colour, speech and tooltips from the
 * node's marks.
 */
#include "node_tree_model.h"

#include "button_speech.h"
#include "row_button_delegate.h"

#include <QBrush>
#include <QCoreApplication>
#include <QGuiApplication>

namespace {

// The bit of node_tree_model::clicked_ for a button column.
std::uint8_t clicked_bit(int column)
{
    // The ignore column takes bit 1, and any other column takes bit 2.
    return column == node_tree_model::ignore_column ? 1 : 2;
}

} // namespace

// Both row icons and the button font are made once, from the application font at construction.
node_tree_model::node_tree_model(QObject *parent)
    : QAbstractItemModel(parent), ignored_icon_(row_look::row_icon(true)), shown_icon_(row_look::row_icon(false)),
      button_font_(row_look::button_font(QGuiApplication::font()))
{
}

void node_tree_model::replace_tree(file_node root)
{
    // The reset makes views drop their indexes before entries_ is rebuilt to point into the new
    // root_.
    beginResetModel();
    root_ = std::move(root);
    entries_.clear();
    entries_.reserve(node_count(root_));
    // The root entry has no parent (-1) and row 0, and its first_child is filled in by the loop
    // below.
    entries_.push_back({&root_, -1, 0, 0});
    // The loop appends to entries_ while walking it, so each entry's children land together at the
    // end. For a root with children a and b, entries_ becomes root, a, b, and root's first_child
    // is 1. If a has one child, that child is entry 3 and a's first_child is 3.
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        file_node *node = entries_[i].node;
        entries_[i].first_child = int(entries_.size());
        for (std::size_t row = 0; row < node->children.size(); ++row)
            entries_.push_back({&node->children[row], int(i), int(row), 0});
    }
    // One zeroed byte per entry, so no button starts toggled.
    clicked_.assign(entries_.size(), 0);
    endResetModel();
}

file_node *node_tree_model::node_at(const QModelIndex &index) const
{
    // An invalid index means the root's parent and gives null.
    return index.isValid() ? entries_[index.internalId()].node : nullptr;
}

QModelIndex node_tree_model::row_of(const file_node *node) const
{
    // A linear search over all entries, by node address.
    int found = -1;
    for (std::size_t i = 0; i < entries_.size() && found < 0; ++i) {
        if (entries_[i].node == node)
            found = int(i);
    }
    if (found < 0)
        return {};
    // The topmost ignored directory above the node is the row that shows it.
    int shown = found;
    // An ignored directory shows no children, so the row climbs to the topmost ignored ancestor.
    // For a/b/c.png with a and b both ignored, the row is a's.
    for (int above = entries_[found].parent; above >= 0; above = entries_[above].parent) {
        if (entries_[above].node->ignored)
            shown = above;
    }
    return createIndex(entries_[shown].row, name_column, quintptr(shown));
}

void node_tree_model::set_mark(const QModelIndex &row, int file_node::*mark, int value)
{
    file_node *node = node_at(row);
    if (!node)
        return;
    // The member pointer selects which mark, ignored or zipped, is written.
    node->*mark = value;
    // For a directory only the mark is stored: no click bit is set and no dataChanged is emitted
    // here.
    if (node->is_dir)
        return;
    // The bit keeps this button in its toggled look until rebuild() clears it.
    clicked_[row.internalId()] |= clicked_bit(mark == &file_node::ignored ? ignore_column : zip_column);
    // The range runs from the name column to the zip column, so the icon and both buttons repaint.
    emit dataChanged(row.siblingAtColumn(name_column), row.siblingAtColumn(zip_column));
}

void node_tree_model::rebuild()
{
    beginResetModel();
    // Clears every toggled look and resets, so every row is read again from the current marks.
    std::fill(clicked_.begin(), clicked_.end(), 0);
    endResetModel();
}

int node_tree_model::shown_children(int entry) const
{
    const file_node &node = *entries_[entry].node;
    // An ignored directory reports no children, which hides its whole subtree.
    return node.is_dir && !node.ignored ? int(node.children.size()) : 0;
}

QModelIndex node_tree_model::index(int row, int column, const QModelIndex &parent) const
{
    if (column < 0 || column >= column_count || row < 0)
        return {};
    if (!parent.isValid())
        return row == 0 && !entries_.empty() ? createIndex(0, column, quintptr(0)) : QModelIndex();
    const int entry = int(parent.internalId());
    // Only the name column's index has children, so any other column's index gets no child rows.
    if (parent.column() != name_column || row >= shown_children(entry))
        return {};
    // Because children are stored contiguously, the child's entry is first_child + row.
    return createIndex(row, column, quintptr(entries_[entry].first_child + row));
}

QModelIndex node_tree_model::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    const int above = entries_[child.internalId()].parent;
    // The parent is given in the name column, the one column index() accepts as a parent.
    return above < 0 ? QModelIndex() : createIndex(entries_[above].row, name_column, quintptr(above));
}

int node_tree_model::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return entries_.empty() ? 0 : 1;
    return parent.column() == name_column ? shown_children(int(parent.internalId())) : 0;
}

int node_tree_model::columnCount(const QModelIndex &) const
{
    return column_count;
}

bool node_tree_model::hasChildren(const QModelIndex &parent) const
{
    return rowCount(parent) > 0;
}

Qt::ItemFlags node_tree_model::flags(const QModelIndex &index) const
{
    // The filler column is not a place the cursor or a screen reader can stand.
    if (!index.isValid() || index.column() > zip_column)
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // A file never opens: expandAll() marks every other row expanded, and a
    // screen reader would say so of a file.
    if (!entries_[index.internalId()].node->is_dir)
        flags |= Qt::ItemNeverHasChildren;
    return flags;
}

const file_node *node_tree_model::zipped_folder(int entry) const
{
    // Walks up the parents and returns the nearest archived directory, or null at the root.
    for (int above = entries_[entry].parent; above >= 0; above = entries_[above].parent) {
        if (entries_[above].node->zipped)
            return entries_[above].node;
    }
    return nullptr;
}

row_look::button_look node_tree_model::button_at(int entry, int column) const
{
    const file_node &node = *entries_[entry].node;
    // The column's bit from clicked_bit() picks the toggled look over the plain one.
    const bool clicked = clicked_[entry] & clicked_bit(column);
    if (column == ignore_column)
        return clicked ? row_look::toggled_ignore_button(node.ignored) : row_look::ignore_button(node);
    // An ignored row is not in the manifest, so no directory takes it into the archive.
    if (!node.zipped && !node.ignored && zipped_folder(entry))
        return row_look::inherited_zip_button();
    return clicked ? row_look::toggled_zip_button(node.zipped) : row_look::zip_button(node);
}

QVariant node_tree_model::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const int entry = int(index.internalId());
    const file_node &node = *entries_[entry].node;
    if (index.column() == name_column) {
        if (role == Qt::DisplayRole)
            return node.name();
        if (role == Qt::DecorationRole)
            return node.ignored ? ignored_icon_ : shown_icon_;
        return {};
    }
    if (index.column() != ignore_column && index.column() != zip_column)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        // Display text, style sheet and colour all come from the same button_at() look.
        return button_at(entry, index.column()).text;
    case style_sheet_role:
        return button_at(entry, index.column()).style_sheet;
    case Qt::ForegroundRole: {
        const QColor colour = button_at(entry, index.column()).colour;
        // An invalid colour gives no brush, so the view's default foreground applies.
        return colour.isValid() ? QVariant(QBrush(colour)) : QVariant();
    }
    case Qt::FontRole:
        return button_font_;
    case Qt::AccessibleTextRole:
    case Qt::AccessibleDescriptionRole: {
        // The name and the description come from one speech, so the ignore and zip columns each
        // speak their own button.
        const button_speech::speech said = index.column() == ignore_column
                                               ? button_speech::ignore_button(node)
                                               : button_speech::zip_button(node, zipped_folder(entry));
        return role == Qt::AccessibleTextRole ? said.name : said.description;
    }
    case Qt::ToolTipRole: {
        // The archive tooltip only explains why an unzipped row cannot be archived or is already
        // carried by a folder.
        if (index.column() != zip_column || node.zipped)
            return {};
        if (node.ignored)
            return QCoreApplication::translate("relmint", "已忽略，不能放入压缩包；请先取消忽略");
        const file_node *folder = zipped_folder(entry);
        // With no archived folder above, there is no tooltip.
        return folder ? QCoreApplication::translate("relmint", "随目录“%1”进入更新包").arg(folder->name()) : QVariant();
    }
    case row_button_delegate::available_role:
        // The window refuses the archive mark on an ignored row.
        return !(index.column() == zip_column && node.ignored && !node.zipped);
    default:
        return {};
    }
}

QVariant node_tree_model::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // Headers exist only for the three button and name columns, and the filler column's header is
    // empty.
    switch (section) {
    case name_column:
        return QCoreApplication::translate("relmint", "目录/文件");
    case ignore_column:
        return QCoreApplication::translate("relmint", "设置标记");
    case zip_column:
        return QCoreApplication::translate("relmint", "压缩包文件");
    default:
        return QString();
    }
}
