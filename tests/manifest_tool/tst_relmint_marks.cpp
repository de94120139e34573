// The two marks on the rows of the tree: how the buttons show them, what a
// click changes, and how an ignored directory hides its rows.
#include "relmint_fixture.h"

#include <QDir>
#include <QIcon>
#include <QLineEdit>
#include <QSettings>
#include <QTest>

namespace {

// The expected style sheets below are built by joining these fragments, so they must match the
// window's text exactly, including order; for example, a directory in the archive shows font + red
// + blue on its archive button.
const QString font = QStringLiteral("font: 9pt \"微软雅黑\";");
const QString red = QStringLiteral("color: rgb(255, 0, 0);");
const QString blue = QStringLiteral("color: rgb(0, 0, 255);");
const QString black = QStringLiteral("color: rgb(0, 0, 0);");

// Draws the icon at 16×16 into an image, so that two icons are compared by their pixels rather
// than by which object they are.
QImage icon_image(const QIcon &icon)
{
    return icon.pixmap(16, 16).toImage();
}

// Loads an icon from the application's resources so it can be compared with the icon a row shows.
QImage resource_icon(const char *name)
{
    return icon_image(QIcon(QStringLiteral(":/relmint/Resources/") + QString::fromLatin1(name)));
}

// The marks of a saved project, as paths relative to `root`.
QStringList saved_array(const QString &project, const QString &array, const QString &root)
{
    QStringList out;
    // Turning each stored path into one relative to root lets the expectations be plain names like
    // "plain.png", wherever the scratch directory happens to be.
    for (const QString &path : read_mark_array(project, array))
        out.append(QDir(root).relativeFilePath(path));
    return out;
}

} // namespace

class tst_relmint_marks : public QObject {
    Q_OBJECT

    scratch_dir cwd_;
    // Holds the files the tests scan; initTestCase fills it once, and every test that opens
    // project_ sees the same tree.
    scratch_dir source_;
    // The project written once in initTestCase and opened by several tests; none of them saves to
    // it.
    QString project_;

private slots:
    void initTestCase()
    {
        // Making the scratch directory current keeps anything that is resolved against the current
        // directory inside scratch space.
        QVERIFY(QDir::setCurrent(cwd_.path()));
        // Four files and four directories, one of each for every mix of the two marks: none,
        // ignored, in the archive, and both.
        for (const char *name : {"plain.png", "ign.png", "zip.png", "both.png", "plain_dir/p.png",
                                 "ign_dir/i.png", "zip_dir/z.png", "both_dir/b.png"})
            source_.write(QString::fromLatin1(name));

        project_ = cwd_.path(QStringLiteral("marks.ini"));
        QSettings(project_, QSettings::IniFormat).setValue(QStringLiteral("loadfrom"), source_.path());
        const auto under_source = [this](const QStringList &names) {
            QStringList paths;
            for (const QString &name : names)
                paths.append(source_.path(name));
            return paths;
        };
        // both.png and both_dir appear in both arrays, so they carry both marks; plain.png and
        // plain_dir appear in neither.
        write_mark_array(project_, QStringLiteral("ignores"), under_source({"ign.png", "both.png", "ign_dir", "both_dir"}));
        write_mark_array(project_, QStringLiteral("zips"), under_source({"zip.png", "both.png", "zip_dir", "both_dir"}));
    }

    // An empty row list stands for the root row; the other lists name a row by its path from the
    // root.
    void buttons_show_the_marks_data()
    {
        QTest::addColumn<QStringList>("row");
        QTest::addColumn<QString>("ignore_text");
        QTest::addColumn<QString>("ignore_style");
        QTest::addColumn<QString>("zip_text");
        QTest::addColumn<QString>("zip_style");
        QTest::addColumn<bool>("ignored_icon");

        // The root row is treated like a directory: the ignore style of a directory that is not
        // ignored gets blue appended.
        QTest::newRow("root") << QStringList{} << "忽略" << font + blue << "不是" << font << false;
        QTest::newRow("file") << QStringList{"plain.png"} << "忽略" << font << "不是" << font << false;
        // An ignored row shows red alone on its ignore button, with no blue even for a directory,
        // as the ignored directory rows below show.
        QTest::newRow("file ignored") << QStringList{"ign.png"} << "取消" << font + red << "不是" << font << true;
        QTest::newRow("file in archive") << QStringList{"zip.png"} << "忽略" << font << "是" << font + red << false;
        QTest::newRow("file with both marks")
            << QStringList{"both.png"} << "取消" << font + red << "是" << font + red << true;
        QTest::newRow("directory") << QStringList{"plain_dir"} << "忽略" << font + blue << "不是" << font << false;
        QTest::newRow("directory ignored")
            << QStringList{"ign_dir"} << "取消" << font + red << "不是" << font << true;
        QTest::newRow("directory in archive")
            << QStringList{"zip_dir"} << "忽略" << font + blue << "是" << font + red + blue << false;
        QTest::newRow("directory with both marks")
            << QStringList{"both_dir"} << "取消" << font + red << "是" << font + red + blue << true;
    }

    void buttons_show_the_marks()
    {
        QFETCH(QStringList, row);
        QFETCH(QString, ignore_text);
        QFETCH(QString, ignore_style);
        QFETCH(QString, zip_text);
        QFETCH(QString, zip_style);
        QFETCH(bool, ignored_icon);

        // A fresh window for each data row opens the shared project, so the buttons show only what
        // the file stores.
        window_under_test ui;
        ui.window().open_project(project_);
        QVERIFY(ui.row(row).isValid());
        QCOMPARE(ui.ignore_button(row).text(), ignore_text);
        QCOMPARE(ui.ignore_button(row).style_sheet(), ignore_style);
        QCOMPARE(ui.zip_button(row).text(), zip_text);
        QCOMPARE(ui.zip_button(row).style_sheet(), zip_style);
        // Ignored rows show one resource image and all other rows show another; the comparison is
        // by rendered pixels.
        QCOMPARE(icon_image(ui.row_icon(row)), resource_icon(ignored_icon ? "manglu.png" : "zaixian.png"));
    }

    void ignored_directories_show_no_rows_below()
    {
        window_under_test ui;
        ui.window().open_project(project_);
        // Files come before directories, each in name order. ign_dir and both_dir keep their own
        // rows but show nothing below them, while ignored files are still listed.
        const QStringList expected{"both.png", "ign.png",         "plain.png", "zip.png",      "both_dir",
                                   "ign_dir",  "plain_dir",       "plain_dir/p.png", "zip_dir", "zip_dir/z.png"};
        QCOMPARE(ui.row_paths(), expected);
    }

    void clicking_a_file_row_toggles_its_mark()
    {
        window_under_test ui;
        ui.scan(source_.path());
        // Saving goes to the path in this edit, so pointing it at a new file keeps the shared
        // project untouched.
        ui.edit("edt_project")->setText(cwd_.path(QStringLiteral("toggled.ini")));
        const QStringList row{"plain.png"};

        // The archive mark first: an ignored file refuses it.
        ui.click(ui.zip_button(row));
        ui.click(ui.ignore_button(row));
        QCOMPARE(ui.ignore_button(row).text(), QStringLiteral("取消"));
        QCOMPARE(ui.ignore_button(row).style_sheet(), font + red);
        QCOMPARE(icon_image(ui.row_icon(row)), resource_icon("manglu.png"));
        QCOMPARE(ui.zip_button(row).text(), QStringLiteral("是"));
        QCOMPARE(ui.zip_button(row).style_sheet(), font + red);
        // Reading the saved file back shows that both marks reach the project and not just the
        // buttons.
        ui.trigger("save_file");
        QCOMPARE(saved_array(ui.edit("edt_project")->text(), QStringLiteral("ignores"), source_.path()),
                 QStringList{"plain.png"});
        QCOMPARE(saved_array(ui.edit("edt_project")->text(), QStringLiteral("zips"), source_.path()),
                 QStringList{"plain.png"});

        // The same buttons, now in the other groups, take the marks away.
        ui.click(ui.ignore_button(row));
        ui.click(ui.zip_button(row));
        QCOMPARE(ui.ignore_button(row).text(), QStringLiteral("忽略"));
        // After a toggle, an unmarked file's style ends in black, unlike the bare font of a file
        // freshly loaded without marks.
        QCOMPARE(ui.ignore_button(row).style_sheet(), font + black);
        QCOMPARE(icon_image(ui.row_icon(row)), resource_icon("zaixian.png"));
        QCOMPARE(ui.zip_button(row).text(), QStringLiteral("不是"));
        QCOMPARE(ui.zip_button(row).style_sheet(), font + black);
        ui.trigger("save_file");
        // Saving again after both marks are removed leaves both arrays empty.
        QCOMPARE(saved_array(ui.edit("edt_project")->text(), QStringLiteral("ignores"), source_.path()),
                 QStringList{});
        QCOMPARE(saved_array(ui.edit("edt_project")->text(), QStringLiteral("zips"), source_.path()),
                 QStringList{});
    }

    void ignoring_a_directory_hides_and_restores_its_rows()
    {
        // A separate source tree, so the clicks below cannot touch the shared one.
        scratch_dir source;
        source.write(QStringLiteral("d/a.png"));
        source.write(QStringLiteral("d/sub/b.png"));
        window_under_test ui;
        ui.scan(source.path());
        // The marks below d are set before d is ignored, to show that they survive while their
        // rows are hidden.
        ui.click(ui.zip_button({"d", "a.png"}));
        ui.click(ui.ignore_button({"d", "sub", "b.png"}));

        ui.click(ui.ignore_button({"d"}));
        QCOMPARE(ui.row_paths(), QStringList{"d"});
        QCOMPARE(ui.ignore_button({"d"}).text(), QStringLiteral("取消"));
        QCOMPARE(ui.ignore_button({"d"}).style_sheet(), font + red);

        ui.click(ui.ignore_button({"d"}));
        // Taking the ignore back restores all four rows together with their earlier marks; sub
        // itself was never ignored.
        QCOMPARE(ui.row_paths(), (QStringList{"d", "d/a.png", "d/sub", "d/sub/b.png"}));
        // Back to the style of a directory that is not ignored: blue appended to the font.
        QCOMPARE(ui.ignore_button({"d"}).style_sheet(), font + blue);
        QCOMPARE(ui.zip_button({"d", "a.png"}).text(), QStringLiteral("是"));
        QCOMPARE(ui.ignore_button({"d", "sub", "b.png"}).text(), QStringLiteral("取消"));
        QCOMPARE(ui.ignore_button({"d", "sub"}).text(), QStringLiteral("忽略"));
    }

    // The rows below keep their own marks, and show that they go into the
    // archive with the directory.
    void directory_archive_mark_shows_on_rows_below()
    {
        scratch_dir source;
        source.write(QStringLiteral("d/a.png"));
        window_under_test ui;
        ui.scan(source.path());

        ui.click(ui.zip_button({"d"}));
        QCOMPARE(ui.zip_button({"d"}).text(), QStringLiteral("是"));
        QCOMPARE(ui.zip_button({"d"}).style_sheet(), font + red + blue);
        // The row below shows its own text and a purple colour instead of its own mark, while its
        // mark stays as it was.
        QCOMPARE(ui.zip_button({"d", "a.png"}).text(), QStringLiteral("随目录"));
        QCOMPARE(ui.zip_button({"d", "a.png"}).style_sheet(), font + QStringLiteral("color: rgb(128, 0, 160);"));
        ui.click(ui.zip_button({"d"}));
        // A second click removes the mark, and the row below shows its own unmarked text again.
        QCOMPARE(ui.zip_button({"d"}).text(), QStringLiteral("不是"));
        QCOMPARE(ui.zip_button({"d"}).style_sheet(), font);
        QCOMPARE(ui.zip_button({"d", "a.png"}).text(), QStringLiteral("不是"));
    }

    void rescan_clears_every_mark()
    {
        window_under_test ui;
        ui.window().open_project(project_);
        // Refresh rescans the source; the loop then walks every visible row from the root with
        // indexBelow and checks columns 1 and 2.
        QTest::mouseClick(ui.button("btn_refresh_pattern"), Qt::LeftButton);
        for (QModelIndex row = ui.row(); row.isValid(); row = ui.tree()->indexBelow(row)) {
            QCOMPARE(ui.button_at(row, 1).text(), QStringLiteral("忽略"));
            QCOMPARE(ui.button_at(row, 2).text(), QStringLiteral("不是"));
        }
        // The row inside ign_dir is visible again, because the ignore mark that hid it is gone.
        QVERIFY(ui.row({"ign_dir", "i.png"}).isValid());
    }
};

QTEST_MAIN(tst_relmint_marks)
#include "tst_relmint_marks.moc"
