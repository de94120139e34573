// The window as people meet it by mouse, keys and a screen reader: rows
// below a directory in the archive say so, a click moves the keys' place,
// the focused button is plain to see, every field and cell is named and
// reachable as it should be, a button cell can be pressed by assistive
// technology, and an ignored row cannot be put in the archive.
#include "relmint_fixture.h"

#include <QAccessible>
#include <QDir>
#include <QLineEdit>
#include <QTest>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace {

// The row's number in view order, as the tree's accessible table counts it.
int visual_row(QTreeView *tree, const QModelIndex &cell)
{
    int number = 0;
    for (QModelIndex at = tree->model()->index(0, 0); at.isValid(); at = tree->indexBelow(at), ++number) {
        if (at == cell.siblingAtColumn(0))
            return number;
    }
    return -1;
}

// What assistive technology is given for a cell of the tree.
QAccessibleInterface *accessible_cell(QTreeView *tree, const QModelIndex &cell)
{
    QAccessibleInterface *view = QAccessible::queryAccessibleInterface(tree);
    if (!view || !view->tableInterface())
        return nullptr;
    return view->tableInterface()->cellAt(visual_row(tree, cell), cell.column());
}

// Pixels of a painted cell within a small distance of `colour`.
int pixels_near(QTreeView *tree, const QModelIndex &cell, const QColor &colour)
{
    const QImage image = tree->viewport()->grab(tree->visualRect(cell)).toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (qAbs(pixel.red() - colour.red()) < 40 && qAbs(pixel.green() - colour.green()) < 40
                && qAbs(pixel.blue() - colour.blue()) < 40)
                ++count;
        }
    }
    return count;
}

double luminance(const QColor &colour)
{
    const auto channel = [](double value) {
        value /= 255.0;
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.red()) + 0.7152 * channel(colour.green()) + 0.0722 * channel(colour.blue());
}

// The contrast ratio of two colours, 1 (none) to 21 (black on white).
double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool near(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) < 24 && qAbs(a.green() - b.green()) < 24 && qAbs(a.blue() - b.blue()) < 24;
}

} // namespace

class tst_relmint_access : public QObject {
    Q_OBJECT

    scratch_dir cwd_;
    scratch_dir source_;

private slots:
    void initTestCase()
    {
        QVERIFY(QDir::setCurrent(cwd_.path()));
        // Rows: top.json, levels (1.json, 2.json, 3.json, ign.json, deep/4.json), other/5.json.
        for (const char *name : {"top.json", "levels/1.json", "levels/2.json", "levels/3.json", "levels/ign.json",
                                 "levels/deep/4.json", "other/5.json"})
            source_.write(QString::fromLatin1(name), QByteArray(name));
    }

    // A directory in the archive: every row below it that the manifest puts
    // in the archive shows so and says so, set apart from a mark of its own;
    // what the rows show is what the manifest holds.
    void rows_below_an_archived_directory_show_it()
    {
        scratch_dir out;
        window_under_test ui;
        ui.scan(source_.path());
        ui.edit("edt_zip")->setText(QStringLiteral("update.zip"));
        ui.click(ui.zip_button({"levels"}));
        ui.click(ui.zip_button({"levels", "2.json"}));
        ui.click(ui.ignore_button({"levels", "ign.json"}));

        struct expected_row {
            QString path;
            QString text;
            QString name;
            QString description;
        };
        const QList<expected_row> expected{
            {"top.json", "不是", "放入压缩包 top.json", "文件，不在压缩包中；按钮“不是”"},
            {"levels", "是", "移出压缩包 levels", "目录，在压缩包中；按钮“是”"},
            {"levels/1.json", "随目录", "单独放入压缩包 1.json", "文件，随目录“levels”进入更新包；按钮“随目录”"},
            {"levels/2.json", "是", "移出压缩包 2.json", "文件，在压缩包中，也随目录“levels”进入更新包；按钮“是”"},
            {"levels/ign.json", "不是", "放入压缩包 ign.json", "文件，已忽略，不能放入压缩包；按钮“不是”"},
            {"levels/deep", "随目录", "单独放入压缩包 deep", "目录，随目录“levels”进入更新包；按钮“随目录”"},
            {"levels/deep/4.json", "随目录", "单独放入压缩包 4.json", "文件，随目录“levels”进入更新包；按钮“随目录”"},
            {"other/5.json", "不是", "放入压缩包 5.json", "文件，不在压缩包中；按钮“不是”"},
        };
        QVERIFY(ui.focus_tree());
        for (const expected_row &row : expected) {
            const QModelIndex cell = ui.zip_button(row.path.split(QLatin1Char('/'))).cell();
            QVERIFY2(cell.isValid(), qPrintable(row.path));
            QCOMPARE(cell.data().toString(), row.text);
            // Spoken as the focused cell.
            ui.tree()->setCurrentIndex(cell);
            QAccessibleInterface *focused = QAccessible::queryAccessibleInterface(ui.tree())->focusChild();
            QVERIFY(focused);
            QCOMPARE(focused->text(QAccessible::Name), row.name);
            QCOMPARE(focused->text(QAccessible::Description), row.description);
        }

        // Seen apart: the inherited look has a colour of its own, painted.
        const QModelIndex inherited = ui.zip_button({"levels", "1.json"}).cell();
        const QColor inherited_colour = inherited.data(Qt::ForegroundRole).value<QBrush>().color();
        const QColor own_colour = ui.zip_button({"levels", "2.json"}).cell().data(Qt::ForegroundRole).value<QBrush>().color();
        QVERIFY(inherited_colour.isValid());
        QVERIFY(!near(inherited_colour, own_colour));
        QVERIFY(!near(inherited_colour, Qt::black));
        ui.tree()->setCurrentIndex(ui.row({"top.json"}));
        QVERIFY(pixels_near(ui.tree(), inherited, inherited_colour) > 5);
        QCOMPARE(pixels_near(ui.tree(), inherited, own_colour), 0);

        // The manifest agrees with every file row.
        ui.edit("edt_project")->setText(out.path("p.ini"));
        ui.edit("edt_save_path")->setText(out.path("m.xml"));
        QTest::mouseClick(ui.button("btn_save"), Qt::LeftButton);
        QCOMPARE(ui.prompts().messages.last().text, QStringLiteral("版本已生成！"));
        const QDomDocument manifest = read_manifest(out.path("m.xml"));
        for (const expected_row &row : expected) {
            if (!row.path.endsWith(QLatin1String(".json")))
                continue;
            const QDomElement entry = manifest_entry(manifest, row.path.split(QLatin1Char('/')));
            if (row.path == QLatin1String("levels/ign.json")) {
                QVERIFY(entry.isNull());
                continue;
            }
            QVERIFY2(!entry.isNull(), qPrintable(row.path));
            QVERIFY2(entry.attribute(QStringLiteral("zip")) == (row.text == QStringLiteral("不是") ? "" : "update.zip"),
                     qPrintable(row.path));
        }

        // The directory's mark taken away: its rows no longer go in.
        ui.click(ui.zip_button({"levels"}));
        QCOMPARE(ui.zip_button({"levels", "1.json"}).text(), QStringLiteral("不是"));
        QCOMPARE(ui.zip_button({"levels", "deep", "4.json"}).text(), QStringLiteral("不是"));
        QCOMPARE(ui.zip_button({"levels", "2.json"}).text(), QStringLiteral("是"));
    }

    // A click on a button focuses it as the keys would: Up and Down go on
    // from the clicked row, in the clicked column.
    void a_click_moves_the_keys_place()
    {
        window_under_test ui;
        ui.scan(source_.path());
        QTreeView *tree = ui.tree();
        QVERIFY(ui.focus_tree());
        tree->setCurrentIndex(ui.row({"levels"}));
        ui.click(ui.zip_button({"levels", "3.json"}));
        QCOMPARE(ui.zip_button({"levels", "3.json"}).text(), QStringLiteral("是"));
        QCOMPARE(tree->currentIndex(), ui.zip_button({"levels", "3.json"}).cell());
        QVERIFY(tree->hasFocus());
        QTest::keyClick(tree, Qt::Key_Down);
        QCOMPARE(tree->currentIndex(), ui.zip_button({"levels", "ign.json"}).cell());

        // The same after a directory's click, which builds the rows again.
        ui.click(ui.ignore_button({"other"}));
        QCOMPARE(tree->currentIndex(), ui.ignore_button({"other"}).cell());
        QTest::keyClick(tree, Qt::Key_Up);
        QCOMPARE(tree->currentIndex(), ui.ignore_button({"levels", "deep", "4.json"}).cell());
    }

    // The focused button wears a ring two pixels wide on every side, in the
    // style's highlight colour, that stands out from the button's face.
    void focused_button_wears_a_plain_ring()
    {
        window_under_test ui;
        ui.scan(source_.path());
        QTreeView *tree = ui.tree();
        QVERIFY(ui.focus_tree());
        const QModelIndex button = ui.ignore_button({"top.json"}).cell();
        tree->setCurrentIndex(button.siblingAtColumn(0));
        const QImage unfocused = tree->viewport()->grab(tree->visualRect(button)).toImage();
        QTest::keyClick(tree, Qt::Key_Right);
        QCOMPARE(tree->currentIndex(), button);
        const QImage focused = tree->viewport()->grab(tree->visualRect(button)).toImage();
        QCOMPARE(focused.size(), unfocused.size());

        const QColor highlight = tree->palette().color(QPalette::Active, QPalette::Highlight);
        const int w = focused.width(), h = focused.height();
        const QColor face = unfocused.pixelColor(w / 2, h / 2 - 1).lightness() > 128
                                ? unfocused.pixelColor(w / 2, h / 2 - 1)
                                : unfocused.pixelColor(6, h / 2);
        // Two pixels deep from each edge, after at most one pixel of edge.
        const QList<QList<QPoint>> sides{
            {{w / 2, 1}, {w / 2, 2}}, {{w / 2, h - 2}, {w / 2, h - 3}},
            {{1, h / 2}, {2, h / 2}}, {{w - 2, h / 2}, {w - 3, h / 2}}};
        for (const QList<QPoint> &side : sides) {
            for (const QPoint &at : side) {
                QVERIFY2(near(focused.pixelColor(at), highlight),
                         qPrintable(QStringLiteral("(%1,%2) %3").arg(at.x()).arg(at.y()).arg(focused.pixelColor(at).name())));
                QVERIFY(!near(unfocused.pixelColor(at), highlight));
            }
        }
        QVERIFY2(contrast(highlight, face) >= 3.0, qPrintable(QString::number(contrast(highlight, face))));
    }

    // Every text field and the tree have a name for a screen reader; the
    // fields take it from the label beside them.
    void fields_have_names_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("name");
        QTest::newRow("project") << "edt_project" << "要打开的工程位置:";
        QTest::newRow("source") << "edt_src_path" << "要构建版本的位置:";
        QTest::newRow("patterns") << "edt_patterns" << "要接受的文件后辍:";
        QTest::newRow("archive") << "edt_zip" << "  附加压缩文件名:";
        QTest::newRow("archive md5") << "edt_sign" << "压缩包MD5:";
        QTest::newRow("archive size") << "edt_size" << "大小:";
        QTest::newRow("save path") << "edt_save_path" << "要保存版本的位置:";
        QTest::newRow("version") << "edt_version" << "版本号:";
    }

    void fields_have_names()
    {
        QFETCH(QString, field);
        QFETCH(QString, name);
        window_under_test ui;
        QLineEdit *edit = ui.edit(field.toLatin1().constData());
        QAccessibleInterface *spoken = QAccessible::queryAccessibleInterface(edit);
        QVERIFY(spoken);
        QCOMPARE(spoken->text(QAccessible::Name).trimmed(), name.trimmed());
        // The archive's two figures also say in the field what belongs there.
        if (field == QLatin1String("edt_sign") || field == QLatin1String("edt_size"))
            QVERIFY(!edit->placeholderText().isEmpty());
        QVERIFY(!QAccessible::queryAccessibleInterface(ui.tree())->text(QAccessible::Name).isEmpty());
    }

    // What a screen reader is told of the cells' states: the filler column
    // is no place to stand, and only rows with rows below open and close.
    void cells_report_their_states_data()
    {
        QTest::addColumn<QStringList>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("focusable");
        QTest::addColumn<bool>("expandable");
        QTest::addColumn<bool>("expanded");
        QTest::newRow("file at the top") << QStringList{"top.json"} << 0 << true << false << false;
        QTest::newRow("file below") << QStringList{"levels", "1.json"} << 0 << true << false << false;
        QTest::newRow("file's button") << QStringList{"levels", "1.json"} << 1 << true << false << false;
        QTest::newRow("file's filler") << QStringList{"levels", "1.json"} << 3 << false << false << false;
        QTest::newRow("open directory") << QStringList{"levels"} << 0 << true << true << true;
        QTest::newRow("directory's button") << QStringList{"levels"} << 2 << true << false << false;
        QTest::newRow("directory's filler") << QStringList{"levels"} << 3 << false << false << false;
        QTest::newRow("closed directory") << QStringList{"other"} << 0 << true << true << false;
    }

    void cells_report_their_states()
    {
        QFETCH(QStringList, row);
        QFETCH(int, column);
        QFETCH(bool, focusable);
        QFETCH(bool, expandable);
        QFETCH(bool, expanded);
        window_under_test ui;
        ui.scan(source_.path());
        ui.tree()->collapse(ui.row({"other"}));
        QAccessibleInterface *cell = accessible_cell(ui.tree(), ui.row(row).siblingAtColumn(column));
        QVERIFY(cell);
        const QAccessible::State state = cell->state();
        QCOMPARE(bool(state.focusable), focusable);
        QCOMPARE(bool(state.expandable), expandable);
        QCOMPARE(bool(state.expanded), expanded);
    }

    // Assistive technology presses a button cell with its press action: the
    // mark changes, for a file and for a directory, and no row is selected
    // instead. A name cell's action selects its own row.
    void press_action_presses_the_button()
    {
        window_under_test ui;
        ui.scan(source_.path());
        QTreeView *tree = ui.tree();
        tree->setCurrentIndex(ui.row({"top.json"}));

        QAccessibleInterface *cell = accessible_cell(tree, ui.ignore_button({"levels", "1.json"}).cell());
        QVERIFY(cell && cell->actionInterface());
        QCOMPARE(cell->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
        cell->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(ui.ignore_button({"levels", "1.json"}).text(), QStringLiteral("取消"));
        QCOMPARE(row_path(tree->currentIndex().siblingAtColumn(0)), QStringLiteral("top.json"));
        QCOMPARE(tree->selectionModel()->selectedRows().size(), 1);
        QCOMPARE(row_path(tree->selectionModel()->selectedRows().first()), QStringLiteral("top.json"));

        cell = accessible_cell(tree, ui.ignore_button({"other"}).cell());
        QVERIFY(cell && cell->actionInterface());
        cell->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(ui.ignore_button({"other"}).text(), QStringLiteral("取消"));
        QVERIFY(!ui.row({"other", "5.json"}).isValid());

        cell = accessible_cell(tree, ui.row({"levels", "deep", "4.json"}));
        QVERIFY(cell && cell->actionInterface());
        QVERIFY(!cell->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        cell->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QCOMPARE(tree->selectionModel()->selectedRows().size(), 1);
        QCOMPARE(row_path(tree->selectionModel()->selectedRows().first()), QStringLiteral("levels/deep/4.json"));
    }

    // A screen reader finds the focused cell by its child number, which the
    // view numbers in view order under a header row: the tree's children
    // follow the rows as they open, close and are built again.
    void children_follow_the_rows()
    {
        window_under_test ui;
        ui.scan(source_.path());
        QTreeView *tree = ui.tree();
        QAccessibleInterface *view = QAccessible::queryAccessibleInterface(tree);
        QVERIFY(view && view->tableInterface());
        QVERIFY(ui.focus_tree());
        tree->setCurrentIndex(ui.row({"top.json"}));
        // Along the way: levels' archive button pressed (its rows built
        // again), then levels closed.
        const QList<int> keys{Qt::Key_Down, Qt::Key_Right, Qt::Key_Right, Qt::Key_Space, Qt::Key_Down, Qt::Key_Up,
                              Qt::Key_Left,  Qt::Key_Left,  Qt::Key_Left,  Qt::Key_Down};
        for (int key : keys) {
            QTest::keyClick(tree, Qt::Key(key));
            const QModelIndex current = tree->currentIndex();
            const int row = visual_row(tree, current);
            int rows = 0;
            for (QModelIndex at = tree->model()->index(0, 0); at.isValid(); at = tree->indexBelow(at))
                ++rows;
            QCOMPARE(view->tableInterface()->rowCount(), rows);
            QCOMPARE(view->childCount(), (rows + 1) * 4);

            QAccessibleInterface *focused = view->focusChild();
            QVERIFY(focused);
            QCOMPARE(focused->text(QAccessible::Name), current.data(Qt::AccessibleTextRole).toString().isEmpty()
                                                           ? current.data().toString()
                                                           : current.data(Qt::AccessibleTextRole).toString());
            const int child = (row + 1) * 4 + current.column();
            QCOMPARE(view->indexOfChild(focused), child);
            QCOMPARE(view->child(child), focused);
            QCOMPARE(view->tableInterface()->cellAt(row, current.column()), focused);
            QCOMPARE(focused->tableCellInterface()->rowIndex(), row);
            QCOMPARE(focused->tableCellInterface()->columnIndex(), current.column());
            QCOMPARE(focused->parent(), view);
        }
        QCOMPARE(ui.zip_button({"levels"}).text(), QStringLiteral("是"));
        QVERIFY(!tree->isExpanded(ui.row({"levels"})));
        QCOMPARE(row_path(tree->currentIndex()), QStringLiteral("other"));
        QCOMPARE(view->child(0)->text(QAccessible::Name), QStringLiteral("目录/文件"));
        QCOMPARE(view->child(0)->role(), QAccessible::ColumnHeader);
    }

    // An ignored row cannot go into the archive: its button shows it is
    // unavailable, and a press by mouse, keys or assistive technology
    // changes nothing and says why at the button.
    void ignored_row_refuses_the_archive_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("click") << "click";
        QTest::newRow("space") << "space";
        QTest::newRow("press action") << "action";
    }

    void ignored_row_refuses_the_archive()
    {
        QFETCH(QString, way);
        scratch_dir out;
        window_under_test ui;
        ui.scan(source_.path());
        const QStringList row{"levels", "ign.json"};
        ui.click(ui.ignore_button(row));
        QToolTip::hideText();
        QCOMPARE(accessible_cell(ui.tree(), ui.zip_button(row).cell())->state().disabled, true);
        QCOMPARE(accessible_cell(ui.tree(), ui.zip_button({"levels", "1.json"}).cell())->state().disabled, false);
        // Painted unavailable: no black text, where an available "不是" has it.
        QCOMPARE(pixels_near(ui.tree(), ui.zip_button(row).cell(), Qt::black), 0);
        QVERIFY(pixels_near(ui.tree(), ui.zip_button({"levels", "1.json"}).cell(), Qt::black) > 5);

        if (way == QLatin1String("click")) {
            ui.click(ui.zip_button(row));
        } else if (way == QLatin1String("space")) {
            QVERIFY(ui.press(ui.zip_button(row)));
        } else {
            accessible_cell(ui.tree(), ui.zip_button(row).cell())
                ->actionInterface()
                ->doAction(QAccessibleActionInterface::pressAction());
        }
        QCOMPARE(ui.zip_button(row).text(), QStringLiteral("不是"));
        QTRY_VERIFY(QToolTip::isVisible());
        QVERIFY2(QToolTip::text().contains(QStringLiteral("已忽略")), qPrintable(QToolTip::text()));
        QToolTip::hideText();

        ui.edit("edt_project")->setText(out.path("p.ini"));
        ui.trigger("save_file");
        QCOMPARE(read_mark_array(out.path("p.ini"), QStringLiteral("zips")), QStringList{});

        // Once the ignore mark is gone, the archive mark is taken.
        ui.click(ui.ignore_button(row));
        ui.click(ui.zip_button(row));
        QCOMPARE(ui.zip_button(row).text(), QStringLiteral("是"));
    }
};

QTEST_MAIN(tst_relmint_access)
#include "tst_relmint_access.moc"
