#pragma once

#include "file_node.h"

#include <QString>

// What a screen reader says of a row's two buttons. The buttons are painted,
// so they reach assistive technology only as cells of the tree, through the
// model's accessible text roles.
namespace button_speech {

struct speech {
    QString name;         // what a press does, and to which file or directory
    QString description;  // the mark as it stands, and the text the button shows
};

speech ignore_button(const file_node &node);
// `zipped_folder` is the nearest directory above the node that carries the
// archive mark (the node goes into the archive with it), null for none.
speech zip_button(const file_node &node, const file_node *zipped_folder = nullptr);

} // namespace button_speech
