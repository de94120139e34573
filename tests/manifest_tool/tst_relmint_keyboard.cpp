// The row buttons from the keyboard: the arrow keys into and between the
// button columns, Space and Enter on a button as a click, the focus frame,
// and what a screen reader is told of each button.
#include "node_tree_model.h"
#include "relmint_fixture.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>

namespace {

// Maps the direction words in the data table's space-separated key strings to Qt keys. A word
// outside the four trips the assertion in debug builds. In release builds, QHash::value returns a
// default-constructed key instead.
Qt::Key key_named(const QString &name)
{
    static const QHash<QString, Qt::Key> keys{
        {"left", Qt::Key_Left}, {"right", Qt::Key_Right}, {"up", Qt::Key_Up}, {"down", Qt::Key_Down}};
    Q_ASSERT(keys.contains(name));
    return keys.value(name);
}

// QIcon has no equality operator, so icons are compared by rendering both at 16x16 and comparing
// the images pixel for pixel.
QImage icon_image(const QIcon &icon)
{
    return icon.pixmap(16, 16).toImage();
}

// Everything the rows show, one line per row in view order: the path, the
// icon, and of each button its text, style sheet, painted colour and font,
// and accessible name.
QStringList shown_rows(window_under_test &ui)
{
    // This is the only icon matched against. A row with any other icon is reported as "zaixian",
    // so the line tells ignored rows from all the rest and nothing finer.
    const QImage ignored_icon = icon_image(QIcon(QStringLiteral(":/relmint/Resources/manglu.png")));
    QStringList rows;
    // indexBelow follows only expanded rows, so a closed directory's files drop out of the list. A
    // collapse or expand in one window then shows up as a difference in the comparison.
    for (QModelIndex row = ui.row(); row.isValid(); row = ui.tree()->indexBelow(row)) {
        const bool ignored = icon_image(row.data(Qt::DecorationRole).value<QIcon>()) == ignored_icon;
        QStringList fields{row_path(row), ignored ? "manglu" : "zaixian"};
        // Columns 1 and 2 are the ignore and archive buttons. The filler column 3 is not read.
        for (int column : {1, 2}) {
            const QModelIndex cell = row.siblingAtColumn(column);
            fields << cell.data().toString() << cell.data(node_tree_model::style_sheet_role).toString()
                   << cell.data(Qt::ForegroundRole).value<QBrush>().color().name()
                   << cell.data(Qt::FontRole).value<QFont>().toString()
                   << cell.data(Qt::AccessibleTextRole).toString();
        }
        // Joining each row's fields into one string makes a failed QCOMPARE of two lists print the
        // differing row as readable text.
        rows.append(fields.join(QStringLiteral(" | ")));
    }
    return rows;
}

// A manifest's text without its build date, which two builds a moment apart
// may not share at midnight.
QString manifest_without_date(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The regex needs a space before d, so an attribute such as id="..." is kept. A file that
    // cannot be opened yields an empty string.
    return QString::fromUtf8(file.readAll()).remove(QRegularExpression(QStringLiteral(" d=\"[^\"]*\"")));
}

// How many pixels of a painted cell have the hue of the view's highlight
// colour, which the style draws a focus frame in (lighter or darker, and
// blended into the button's grey at its edges).
int highlight_pixels(QTreeView *tree, const QModelIndex &cell)
{
    // This is the active highlight colour's hue, in degrees from 0 to 359.
    const int hue = tree->palette().color(QPalette::Active, QPalette::Highlight).hsvHue();
    // Only the cell's own rectangle is grabbed from the viewport, so frames on neighbouring cells
    // are not counted. The cell must be on screen for the grab to show it.
    const QImage image = tree->viewport()->grab(tree->visualRect(cell)).toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Saturation above 60 (out of 255) skips greys and the button's plain face, whose hue
            // says nothing. A hue within 20 degrees of the highlight also counts lighter, darker
            // and edge-blended pixels.
            if (pixel.hsvSaturation() > 60 && qAbs(pixel.hsvHue() - hue) < 20)
                ++count;
        }
    }
    return count;
}

// What a screen reader is told of the view's focused cell: its name, its
// description, and whether it is the focused one.
struct spoken_cell {
    QString name;
    QString description;
    bool focused = false;
};

// When the view has no accessible interface or no focused child, the result is empty strings with
// focused false. The comparisons then fail rather than dereference null.
spoken_cell focused_cell(QTreeView *tree)
{
    QAccessibleInterface *view = QAccessible::queryAccessibleInterface(tree);
    QAccessibleInterface *cell = view ? view->focusChild() : nullptr;
    if (!cell)
        return {};
    return {cell->text(QAccessible::Name), cell->text(QAccessible::Description), bool(cell->state().focused)};
}

} // namespace

// cwd_ becomes the working directory and source_ holds the files that most tests scan. Each test
// builds its own window, so no marks carry over between tests.
class tst_relmint_keyboard : public QObject {
    Q_OBJECT

    scratch_dir cwd_;
    scratch_dir source_;

private slots:
    void initTestCase()
    {
        // Anything the window writes relative to the current directory lands in the scratch
        // directory.
        QVERIFY(QDir::setCurrent(cwd_.path()));
        // Rows: the root, a.png, b.png, d, d/c.png, d/e.png.
        for (const char *name : {"a.png", "b.png", "d/c.png", "d/e.png"})
            source_.write(QString::fromLatin1(name));
    }

    // Each data row gives the start row, whether d is closed first, the keys in order, the
    // expected current row and column, and whether d ends open.
    void arrows_move_the_current_cell_data()
    {
        QTest::addColumn<QStringList>("start");
        QTest::addColumn<bool>("close_d");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QStringList>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("d_open");

        const QStringList a{"a.png"}, b{"b.png"}, d{"d"};
        QTest::newRow("right enters the ignore button") << a << false << "right" << a << 1 << true;
        QTest::newRow("right again, the archive button") << a << false << "right right" << a << 2 << true;
        // A third right from column 2 does not wrap or move on, so the current cell stays on the
        // archive button.
        QTest::newRow("right stops at the archive button") << a << false << "right right right" << a << 2 << true;
        QTest::newRow("left steps back to the name") << a << false << "right right left left" << a << 0 << true;
        QTest::newRow("down keeps the button column") << a << false << "right down" << b << 1 << true;
        QTest::newRow("up keeps the archive column") << b << false << "right right up" << a << 2 << true;
        // From b.png, the first down lands on d's row and the second on its first file, c.png.
        // Column 1 is kept throughout.
        QTest::newRow("down into a directory's files")
            << b << false << "right down down" << QStringList{"d", "c.png"} << 1 << true;
        QTest::newRow("left from a directory's button leaves it open") << d << false << "right left" << d << 0 << true;
        QTest::newRow("left in the name closes a directory") << d << false << "left" << d << 0 << false;
        // On a closed directory's name, the first right only opens it. So "right right" is needed
        // to reach column 1, as the next row checks.
        QTest::newRow("right opens a closed directory first") << d << true << "right" << d << 0 << true;
        QTest::newRow("then steps into its buttons") << d << true << "right right" << d << 1 << true;
    }

    void arrows_move_the_current_cell()
    {
        QFETCH(QStringList, start);
        QFETCH(bool, close_d);
        QFETCH(QString, keys);
        QFETCH(QStringList, row);
        QFETCH(int, column);
        QFETCH(bool, d_open);

        window_under_test ui;
        ui.scan(source_.path());
        QTreeView *tree = ui.tree();
        // The key clicks below are sent to the tree, which must hold the keyboard focus for them
        // to act.
        QVERIFY(ui.focus_tree());
        if (close_d)
            tree->collapse(ui.row({"d"}));
        tree->setCurrentIndex(ui.row(start));
        for (const QString &key : keys.split(QLatin1Char(' ')))
            QTest::keyClick(tree, key_named(key));

        const QModelIndex current = tree->currentIndex();
        // The expected path is the name list joined with '/', e.g. {"d", "c.png"} becomes
        // "d/c.png", compared against the path of the row's name cell.
        QCOMPARE(row_path(current.siblingAtColumn(0)), row.join(QLatin1Char('/')));
        QCOMPARE(current.column(), column);
        // The row stays selected as a whole, whichever of its cells is current:
        // its name and its two buttons (the filler column cannot be selected).
        QVERIFY(tree->selectionModel()->isRowSelected(current.row(), current.parent()));
        // Three selected indexes means the name plus the two buttons of one row and nothing more.
        QCOMPARE(tree->selectionModel()->selectedIndexes().size(), 3);
        QCOMPARE(tree->isExpanded(ui.row({"d"})), d_open);
    }

    // The same marks and unmarks on files and directories, by mouse in one
    // window and by keys in another: after every step the rows look the
    // same, and at the end so do the saved projects and the manifests.
    void keys_mark_as_clicks_do_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("space") << int(Qt::Key_Space);
        QTest::newRow("return") << int(Qt::Key_Return);
        QTest::newRow("enter on the keypad") << int(Qt::Key_Enter);
        QTest::newRow("select") << int(Qt::Key_Select);
    }

    void keys_mark_as_clicks_do()
    {
        QFETCH(int, key);
        scratch_dir out;
        window_under_test mouse;
        window_under_test keys;
        for (window_under_test *ui : {&mouse, &keys}) {
            ui->scan(source_.path());
            // Both windows get the same archive name, so the manifests can match and d/e.png can
            // carry it.
            ui->edit("edt_zip")->setText(QStringLiteral("update.zip"));
        }

        struct step {
            QStringList row;
            int column;
        };
        // Traced in order: ignore a, archive b, archive d, ignore d/c, ignore d then unignore it,
        // unignore a, ignore b. This leaves b ignored and archived, d archived, d/c ignored and a
        // unmarked, as checked below.
        const QList<step> steps{
            {{"a.png"}, 1}, {{"b.png"}, 2}, {{"d"}, 2},     {{"d", "c.png"}, 1},
            {{"d"}, 1},     {{"d"}, 1},     {{"a.png"}, 1}, {{"b.png"}, 1},
        };
        for (const step &s : steps) {
            mouse.click(mouse.button_at(mouse.row(s.row), s.column));
            // The int from the data table is cast back to a key. press reports failure through its
            // bool, which aborts the test here.
            QVERIFY(keys.press(keys.button_at(keys.row(s.row), s.column), Qt::Key(key)));
            // The rows are compared after every step, not only at the end, so a divergence is
            // caught at the step that caused it.
            QCOMPARE(shown_rows(keys), shown_rows(mouse));
        }
        // Both paths did something: the marks the steps leave.
        QCOMPARE(keys.ignore_button({"b.png"}).text(), QStringLiteral("取消"));
        QCOMPARE(keys.zip_button({"d"}).text(), QStringLiteral("是"));
        QCOMPARE(keys.ignore_button({"d", "c.png"}).text(), QStringLiteral("取消"));
        QCOMPARE(keys.ignore_button({"a.png"}).text(), QStringLiteral("忽略"));

        // Each window saves its own project and manifest into out under its own name. The manifest
        // is built only when the success prompt shows.
        for (auto [ui, name] : {std::pair{&mouse, "mouse"}, std::pair{&keys, "keys"}}) {
            ui->edit("edt_project")->setText(out.path(QString::fromLatin1(name) + ".ini"));
            ui->edit("edt_save_path")->setText(out.path(QString::fromLatin1(name) + ".xml"));
            QTest::mouseClick(ui->button("btn_save"), Qt::LeftButton);
            QCOMPARE(ui->prompts().messages.last().text, QStringLiteral("版本已生成！"));
        }
        for (const QString array : {"ignores", "zips"})
            QCOMPARE(read_mark_array(out.path("keys.ini"), array), read_mark_array(out.path("mouse.ini"), array));
        QStringList ignores = read_mark_array(out.path("keys.ini"), QStringLiteral("ignores"));
        QStringList zips = read_mark_array(out.path("keys.ini"), QStringLiteral("zips"));
        // The lists are sorted so the comparison does not depend on the order in which marks were
        // saved.
        ignores.sort();
        zips.sort();
        QCOMPARE(ignores, (QStringList{source_.path("b.png"), source_.path("d/c.png")}));
        QCOMPARE(zips, (QStringList{source_.path("b.png"), source_.path("d")}));

        QCOMPARE(manifest_without_date(out.path("keys.xml")), manifest_without_date(out.path("mouse.xml")));
        const QDomDocument manifest = read_manifest(out.path("keys.xml"));
        // d/e.png is inside the archived d and was never ignored, so it carries the zip name set
        // earlier.
        QCOMPARE(manifest_entry(manifest, {"d", "e.png"}).attribute(QStringLiteral("zip")), QStringLiteral("update.zip"));
        // d/c.png is ignored, so it has no manifest entry.
        QVERIFY(manifest_entry(manifest, {"d", "c.png"}).isNull());
        QVERIFY(manifest_entry(manifest, {"a.png"}).hasChildNodes());
    }

    // Each case is a key on a cell that is not a button, or a modified key on a button. None of
    // them may change any row.
    void keys_press_nothing_off_the_buttons_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("column");
        QTest::newRow("space on the name") << int(Qt::Key_Space) << int(Qt::NoModifier) << 0;
        QTest::newRow("return on the name") << int(Qt::Key_Return) << int(Qt::NoModifier) << 0;
        QTest::newRow("space on the empty column") << int(Qt::Key_Space) << int(Qt::NoModifier) << 3;
        QTest::newRow("control space on a button") << int(Qt::Key_Space) << int(Qt::ControlModifier) << 1;
        QTest::newRow("shift return on a button") << int(Qt::Key_Return) << int(Qt::ShiftModifier) << 1;
    }

    void keys_press_nothing_off_the_buttons()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, column);
        window_under_test ui;
        ui.scan(source_.path());
        QVERIFY(ui.focus_tree());
        // Rows are captured before the current cell moves. shown_rows does not include currency,
        // so only a mark could change the output.
        const QStringList before = shown_rows(ui);
        ui.tree()->setCurrentIndex(ui.row({"a.png"}).siblingAtColumn(column));
        QTest::keyClick(ui.tree(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(shown_rows(ui), before);
    }

    // A held key presses once, as a held mouse button clicks once.
    void a_held_key_presses_once()
    {
        window_under_test ui;
        ui.scan(source_.path());
        QVERIFY(ui.press(ui.ignore_button({"a.png"})));
        QCOMPARE(ui.ignore_button({"a.png"}).text(), QStringLiteral("取消"));
        for (int i = 0; i < 3; ++i) {
            // Each event is flagged as an autorepeat. Had each of the three repeats toggled, the
            // text would end as "忽略" rather than stay "取消".
            QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
            QApplication::sendEvent(ui.tree(), &repeat);
        }
        QCOMPARE(ui.ignore_button({"a.png"}).text(), QStringLiteral("取消"));
    }

    void focused_button_is_framed()
    {
        window_under_test ui;
        ui.scan(source_.path());
        QTreeView *tree = ui.tree();
        QVERIFY(ui.focus_tree());
        const QModelIndex button = ui.ignore_button({"a.png"}).cell();
        // The baseline is taken with the name cell current, so the button is drawn without a
        // frame.
        tree->setCurrentIndex(button.siblingAtColumn(0));
        const int unfocused = highlight_pixels(tree, button);

        QTest::keyClick(tree, Qt::Key_Right);
        QCOMPARE(tree->currentIndex(), button);
        const int focused = highlight_pixels(tree, button);
        // The framed cell must show more than 20 extra highlight-hued pixels. The message prints
        // both counts when it does not.
        QVERIFY2(focused > unfocused + 20, qPrintable(QStringLiteral("%1 vs %2").arg(focused).arg(unfocused)));
        // Only the current cell carries the frame.
        QCOMPARE(highlight_pixels(tree, ui.zip_button({"a.png"}).cell()), unfocused);
        QCOMPARE(highlight_pixels(tree, ui.ignore_button({"b.png"}).cell()), unfocused);

        // Without the keyboard focus there is no frame.
        ui.edit("edt_patterns")->setFocus();
        QVERIFY(!tree->hasFocus());
        QCOMPARE(highlight_pixels(tree, button), unfocused);
    }

    // The name is the action the next press takes plus the row's name. The description gives the
    // kind, the current state and the button's text.
    void screen_reader_hears_each_button_data()
    {
        QTest::addColumn<QStringList>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");

        QTest::newRow("file, ignore") << QStringList{"plain.png"} << 1 << "忽略 plain.png" << "文件，未忽略；按钮“忽略”";
        QTest::newRow("ignored file") << QStringList{"ign.png"} << 1 << "取消忽略 ign.png" << "文件，已忽略；按钮“取消”";
        QTest::newRow("file, archive")
            << QStringList{"plain.png"} << 2 << "放入压缩包 plain.png" << "文件，不在压缩包中；按钮“不是”";
        QTest::newRow("file in the archive")
            << QStringList{"zip.png"} << 2 << "移出压缩包 zip.png" << "文件，在压缩包中；按钮“是”";
        QTest::newRow("directory, ignore") << QStringList{"zip_dir"} << 1 << "忽略 zip_dir" << "目录，未忽略；按钮“忽略”";
        QTest::newRow("ignored directory")
            << QStringList{"ign_dir"} << 1 << "取消忽略 ign_dir" << "目录，已忽略；按钮“取消”";
        QTest::newRow("directory in the archive")
            << QStringList{"zip_dir"} << 2 << "移出压缩包 zip_dir" << "目录，在压缩包中；按钮“是”";
        QTest::newRow("the name stays the name") << QStringList{"zip.png"} << 0 << "zip.png" << "";
    }

    void screen_reader_hears_each_button()
    {
        QFETCH(QStringList, row);
        QFETCH(int, column);
        QFETCH(QString, name);
        QFETCH(QString, description);

        // Each data row builds its own source and project, with a file and a directory already
        // marked each way. The window opens with those marks instead of scanning.
        scratch_dir source;
        for (const char *file : {"plain.png", "ign.png", "zip.png", "ign_dir/i.png", "zip_dir/z.png"})
            source.write(QString::fromLatin1(file));
        // The project path is the same for every data row, so each row overwrites the previous
        // row's project.
        const QString project = cwd_.path(QStringLiteral("spoken.ini"));
        QSettings(project, QSettings::IniFormat).setValue(QStringLiteral("loadfrom"), source.path());
        write_mark_array(project, QStringLiteral("ignores"), {source.path("ign.png"), source.path("ign_dir")});
        write_mark_array(project, QStringLiteral("zips"), {source.path("zip.png"), source.path("zip_dir")});

        window_under_test ui;
        ui.window().open_project(project);
        QVERIFY(ui.focus_tree());
        // No key is pressed here, so the accessible focus child follows the current index alone.
        ui.tree()->setCurrentIndex(ui.button_at(ui.row(row), column).cell());
        const spoken_cell spoken = focused_cell(ui.tree());
        QCOMPARE(spoken.name, name);
        QCOMPARE(spoken.description, description);
        QVERIFY(spoken.focused);
    }

    // After a press the focused button names what the next press does; a
    // directory's rows are rebuilt, and its button is focused again.
    void screen_reader_hears_the_new_action_after_a_press()
    {
        window_under_test ui;
        ui.scan(source_.path());
        QVERIFY(ui.press(ui.ignore_button({"a.png"})));
        QCOMPARE(focused_cell(ui.tree()).name, QStringLiteral("取消忽略 a.png"));
        // Marking a directory rebuilds its rows. The checks below confirm focus returns to d's
        // archive button with its new name and description.
        QVERIFY(ui.press(ui.zip_button({"d"}), Qt::Key_Return));
        QCOMPARE(focused_cell(ui.tree()).name, QStringLiteral("移出压缩包 d"));
        QCOMPARE(focused_cell(ui.tree()).description, QStringLiteral("目录，在压缩包中；按钮“是”"));
        // A plain Return on the tree acts on the refocused button, so d leaves the archive again.
        QTest::keyClick(ui.tree(), Qt::Key_Return);
        QCOMPARE(focused_cell(ui.tree()).name, QStringLiteral("放入压缩包 d"));
    }
};

// QTEST_MAIN creates the application object and runs every private slot. The moc include is needed
// because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(tst_relmint_keyboard)
#include "tst_relmint_keyboard.moc"
