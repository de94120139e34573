/*
 * Test support for the relmint window and program. scratch_dir builds files in a temporary
 * directory. window_under_test shows the real window with scripted prompts, finds widgets by
 * object name, reaches tree rows by their chain of names and clicks or key-presses the painted
 * buttons in their cells. cancel_next_progress holds the shared work pool at one blocked worker
 * until it has cancelled the next visible progress dialog. The free functions run programs with
 * display variables removed, read and write a project's INI mark arrays, get md5 sums and sizes
 * from coreutils, and walk the XML manifest by its "n" attributes.
 */
#include "relmint_fixture.h"

#include "node_tree_model.h"
#include "relmint.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QLabel>
#include <QProcess>
#include <QProgressDialog>
#include <QSettings>
#include <QTest>
#include <QThreadPool>

scratch_dir::scratch_dir()
{
    Q_ASSERT(dir_.isValid());
}

QString scratch_dir::path(const QString &relative) const
{
    // An empty relative path gives the directory itself.
    return relative.isEmpty() ? dir_.path() : dir_.filePath(relative);
}

// Parent directories are created first; a failed open or a short write ends the test run through
// qFatal instead of returning.
QString scratch_dir::write(const QString &relative, const QByteArray &content)
{
    const QString full = path(relative);
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile file(full);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(full));
    return full;
}

QString scratch_dir::make_dir(const QString &relative)
{
    QDir().mkpath(path(relative));
    return path(relative);
}

QByteArray scratch_dir::read(const QString &relative) const
{
    QFile file(path(relative));
    // A missing or unreadable file reads as empty bytes, the same as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The prompts are moved into the window, which owns them from then on; prompts_ keeps the pointer
// taken before the move and stays valid while window_ lives.
window_under_test::window_under_test()
{
    auto prompts = std::make_unique<scripted_prompts>();
    prompts_ = prompts.get();
    window_ = std::make_unique<relmint>(std::move(prompts));
    window_->show();
    if (!QTest::qWaitForWindowExposed(window_.get()))
        qFatal("the window was not exposed");
}

window_under_test::~window_under_test() = default;

QLineEdit *window_under_test::edit(const char *object_name)
{
    // Q_ASSERT checks only in debug builds; elsewhere a missing name returns null.
    auto *found = window_->findChild<QLineEdit *>(QString::fromLatin1(object_name));
    Q_ASSERT(found);
    return found;
}

QPushButton *window_under_test::button(const char *object_name)
{
    auto *found = window_->findChild<QPushButton *>(QString::fromLatin1(object_name));
    Q_ASSERT(found);
    return found;
}

void window_under_test::trigger(const char *action_name)
{
    auto *action = window_->findChild<QAction *>(QString::fromLatin1(action_name));
    Q_ASSERT(action);
    action->trigger();
}

QTreeView *window_under_test::tree()
{
    auto *found = window_->findChild<QTreeView *>(QStringLiteral("tv_dir"));
    Q_ASSERT(found);
    return found;
}

void window_under_test::scan(const QString &source_path)
{
    edit("edt_src_path")->setText(source_path);
    QTest::mouseClick(button("btn_refresh_pattern"), Qt::LeftButton);
}

// Starts at the model's first row (the root row) and, for each name, searches the current row's
// children; among equal names the last one wins. A name that is not found makes the index invalid,
// and it stays invalid for the names after it.
QModelIndex window_under_test::row(const QStringList &names)
{
    const QAbstractItemModel *model = tree()->model();
    QModelIndex current = model->index(0, 0);
    for (const QString &name : names) {
        QModelIndex next;
        for (int i = 0; current.isValid() && i < model->rowCount(current); ++i) {
            if (model->index(i, 0, current).data().toString() == name)
                next = model->index(i, 0, current);
        }
        current = next;
    }
    return current;
}

QIcon window_under_test::row_icon(const QStringList &names)
{
    return row(names).data(Qt::DecorationRole).value<QIcon>();
}

row_button window_under_test::button_at(const QModelIndex &row, int column)
{
    // An invalid row gives an empty row_button, which tests as false.
    return row_button(row.isValid() ? row.siblingAtColumn(column) : QModelIndex());
}

row_button window_under_test::ignore_button(const QStringList &names)
{
    return button_at(row(names), 1);
}

row_button window_under_test::zip_button(const QStringList &names)
{
    return button_at(row(names), 2);
}

// Depth first, each parent before its children, with the prefix growing per level: "a", "a/b",
// "a/b/c".
static void collect_row_paths(const QModelIndex &row, const QString &prefix, QStringList &out)
{
    const QAbstractItemModel *model = row.model();
    for (int i = 0; i < model->rowCount(row); ++i) {
        const QModelIndex child = model->index(i, 0, row);
        const QString path = prefix + child.data().toString();
        out.append(path);
        collect_row_paths(child, path + QLatin1Char('/'), out);
    }
}

QStringList window_under_test::row_paths()
{
    QStringList out;
    // Without a root row, e.g. before any scan, the list is empty.
    if (const QModelIndex root = row(); root.isValid())
        collect_row_paths(root, QString(), out);
    return out;
}

void window_under_test::click(const row_button &button)
{
    Q_ASSERT(button);
    // The buttons are painted, so only those in view can be hit.
    QTreeView *view = tree();
    // processEvents() lets the scroll take effect before visualRect() is read; the click goes to
    // the cell's centre in viewport coordinates.
    view->scrollTo(button.cell());
    QApplication::processEvents();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(button.cell()).center());
}

bool window_under_test::focus_tree()
{
    window_->activateWindow();
    if (!QTest::qWaitForWindowActive(window_.get()))
        return false;
    tree()->setFocus(Qt::TabFocusReason);
    return tree()->hasFocus();
}

// Starts at column 0 and presses Right until the button's column is reached, e.g. two presses for
// column 2. A press that does not move the column returns false, so the loop cannot spin forever.
bool window_under_test::press(const row_button &button, Qt::Key key)
{
    QTreeView *view = tree();
    if (!button || !focus_tree())
        return false;
    view->setCurrentIndex(button.cell().siblingAtColumn(0));
    while (view->currentIndex().column() < button.cell().column()) {
        const int column = view->currentIndex().column();
        QTest::keyClick(view, Qt::Key_Right);
        if (view->currentIndex().column() == column)
            return false;
    }
    if (view->currentIndex() != button.cell())
        return false;
    QTest::keyClick(view, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    return true;
}

// Only rows that have a parent add a name, so the root row gives "" and root/a/b gives "a/b".
QString row_path(const QModelIndex &row)
{
    QStringList names;
    for (QModelIndex at = row; at.parent().isValid(); at = at.parent())
        names.prepend(at.data().toString());
    return names.join(QLatin1Char('/'));
}

QString row_button::text() const
{
    return cell_.data().toString();
}

QString row_button::style_sheet() const
{
    return cell_.data(node_tree_model::style_sheet_role).toString();
}

// The original thread limit is saved before it drops to 1. The one pool task signals started_ and
// then blocks on hold_, taking the only worker, so queued work cannot run; the constructor waits
// on started_ to be sure of this. The timer then polls every 10 ms.
cancel_next_progress::cancel_next_progress() : threads_(relmint::work_pool()->maxThreadCount())
{
    QThreadPool *pool = relmint::work_pool();
    pool->setMaxThreadCount(1);
    pool->start([this] {
        started_.release();
        hold_.acquire();
    });
    started_.acquire();
    QObject::connect(&poll_, &QTimer::timeout, [this] { answer(); });
    poll_.start(10);
}

// The hold is released before waitForDone(), which would otherwise wait forever on the blocked
// worker; then the saved thread limit is restored.
cancel_next_progress::~cancel_next_progress()
{
    let_go();
    relmint::work_pool()->waitForDone();
    relmint::work_pool()->setMaxThreadCount(threads_);
}

// Records the first visible progress dialog, clicks its cancel button and only then releases the
// worker, so the cancel lands while the work is still held.
void cancel_next_progress::answer()
{
    // Also before the window exists: its first scan runs in its constructor.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *progress = qobject_cast<QProgressDialog *>(widget);
        if (!progress || !progress->isVisible())
            continue;
        poll_.stop();
        shown_ = true;
        modal_ = progress->isModal();
        label_ = progress->findChild<QLabel *>()->text();
        QTest::mouseClick(progress->findChild<QPushButton *>(), Qt::LeftButton);
        let_go();
        return;
    }
}

void cancel_next_progress::let_go()
{
    // held_ makes the release happen at most once, whether answer() or the destructor comes first.
    if (held_)
        hold_.release();
    held_ = false;
}

run_result run_without_display(const QStringList &command, const QString &working_directory)
{
    QProcess process;
    if (!working_directory.isEmpty())
        process.setWorkingDirectory(working_directory);
    // Without these variables the child has no display to open a window on.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    process.setProcessEnvironment(environment);
    process.start(command.constFirst(), command.mid(1));
    if (!process.waitForFinished(60000))
        qFatal("%s did not finish", qPrintable(command.join(QLatin1Char(' '))));
    run_result result;
    // A crash reports -1; a timeout has already aborted the run above.
    result.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

QString relmint_binary()
{
    return QStringLiteral(RELMINT_BINARY);
}

run_result run_relmint(const QStringList &arguments)
{
    return run_without_display(QStringList{relmint_binary()} + arguments);
}

// Each array entry carries its path under the "name" key; a missing array reads as an empty list.
QStringList read_mark_array(const QString &project, const QString &array)
{
    QSettings settings(project, QSettings::IniFormat);
    QStringList out;
    const int size = settings.beginReadArray(array);
    for (int i = 0; i < size; ++i) {
        settings.setArrayIndex(i);
        out.append(settings.value(QStringLiteral("name")).toString());
    }
    settings.endArray();
    return out;
}

void write_mark_array(const QString &project, const QString &array, const QStringList &paths)
{
    QSettings settings(project, QSettings::IniFormat);
    settings.beginWriteArray(array);
    for (int i = 0; i < paths.size(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("name"), paths[i]);
    }
    settings.endArray();
}

static QString run_tool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    // A run longer than 30 s or a nonzero exit code aborts the test run; the output comes back
    // trimmed.
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        qFatal("%s failed", qPrintable(program));
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

QString md5sum_of(const QString &path)
{
    // md5sum prints the hash before the file name, so the first space-separated field is the hash;
    // "--" keeps a path starting with "-" from being read as an option.
    return run_tool(QStringLiteral("md5sum"), {QStringLiteral("--"), path}).section(QLatin1Char(' '), 0, 0);
}

qint64 stat_size_of(const QString &path)
{
    // -L follows symbolic links and %s prints the size in bytes; output that does not parse
    // becomes 0.
    return run_tool(QStringLiteral("stat"), {QStringLiteral("-L"), QStringLiteral("-c"), QStringLiteral("%s"), path})
        .toLongLong();
}

QDomDocument read_manifest(const QString &path)
{
    QFile file(path);
    QDomDocument document;
    if (!file.open(QIODevice::ReadOnly) || !document.setContent(&file))
        qFatal("no readable manifest at %s", qPrintable(path));
    return document;
}

// Children are matched on their "n" attribute, skipping "zips" elements, and the last match wins;
// a name not found gives a null element, which stays null for the names after it.
QDomElement manifest_entry(const QDomDocument &manifest, const QStringList &names)
{
    QDomElement current = manifest.documentElement();
    for (const QString &name : names) {
        QDomElement next;
        for (QDomElement child = current.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
            if (child.tagName() != QLatin1String("zips") && child.attribute(QStringLiteral("n")) == name)
                next = child;
        }
        current = next;
    }
    return current;
}
