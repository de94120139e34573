/*
 * Builds what a screen reader says of a row's ignore and archive buttons from the node's marks.
 * Each function picks an action and a state text and hands them to spoken(), which makes the name
 * from the action and the node's name, and the description from the node's kind, that state and
 * the button's shown text. zip_button() also names the nearest archived directory above the node
 * when the node goes into the update package with it.
 */
#include "button_speech.h"

#include "row_look.h"

namespace button_speech {

namespace {

// "忽略 a.png" and "文件，未忽略；按钮“忽略”".
speech spoken(const file_node &node, const QString &action, const QString &state, const QString &shown)
{
    // is_dir alone picks the kind word, so an empty directory is still spoken as a directory.
    const QString kind = node.is_dir ? QStringLiteral("目录") : QStringLiteral("文件");
    return {action + QLatin1Char(' ') + node.name(), QStringLiteral("%1，%2；按钮“%3”").arg(kind, state, shown)};
}

} // namespace

speech ignore_button(const file_node &node)
{
    const QString shown = row_look::ignore_button(node).text;
    // The ignored mark chooses between the undo action and the plain action, and between the two
    // state texts.
    return node.ignored ? spoken(node, QStringLiteral("取消忽略"), QStringLiteral("已忽略"), shown)
                        : spoken(node, QStringLiteral("忽略"), QStringLiteral("未忽略"), shown);
}

speech zip_button(const file_node &node, const file_node *zipped_folder)
{
    const QString shown = row_look::zip_button(node).text;
    // An ignored node is not in the manifest, so no directory carries it.
    const bool inherited = zipped_folder && !node.ignored;
    const QString with_folder =
        inherited ? QStringLiteral("随目录“%1”进入更新包").arg(zipped_folder->name()) : QString();
    // The checks run in this order: an archived node, then an ignored one, then one carried by its
    // folder, then a plain one.
    if (node.zipped) {
        return spoken(node, QStringLiteral("移出压缩包"),
                      inherited ? QStringLiteral("在压缩包中，也") + with_folder : QStringLiteral("在压缩包中"), shown);
    }
    if (node.ignored)
        return spoken(node, QStringLiteral("放入压缩包"), QStringLiteral("已忽略，不能放入压缩包"), shown);
    if (inherited)
        return spoken(node, QStringLiteral("单独放入压缩包"), with_folder, row_look::inherited_zip_button().text);
    return spoken(node, QStringLiteral("放入压缩包"), QStringLiteral("不在压缩包中"), shown);
}

} // namespace button_speech
