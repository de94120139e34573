#include "button_speech.h"

#include "row_look.h"

namespace button_speech {

namespace {

// "忽略 a.png" and "文件，未忽略；按钮“忽略”".
speech spoken(const file_node &node, const QString &action, const QString &state, const QString &shown)
{
    const QString kind = node.is_dir ? QStringLiteral("目录") : QStringLiteral("文件");
    return {action + QLatin1Char(' ') + node.name(), QStringLiteral("%1，%2；按钮“%3”").arg(kind, state, shown)};
}

} // namespace

speech ignore_button(const file_node &node)
{
    const QString shown = row_look::ignore_button(node).text;
    return node.ignored ? spoken(node, QStringLiteral("取消忽略"), QStringLiteral("已忽略"), shown)
                        : spoken(node, QStringLiteral("忽略"), QStringLiteral("未忽略"), shown);
}

speech zip_button(const file_node &node)
{
    const QString shown = row_look::zip_button(node).text;
    return node.zipped ? spoken(node, QStringLiteral("移出压缩包"), QStringLiteral("在压缩包中"), shown)
                       : spoken(node, QStringLiteral("放入压缩包"), QStringLiteral("不在压缩包中"), shown);
}

} // namespace button_speech
