/*
 * Runs the tool's main window: a project's fields live in the form's line edits, its scanned tree
 * lives in node_tree_model shown by tv_dir, and every message and chooser goes through prompts_, a
 * dialog_prompts unless the constructor is given another. Loading a project reads the file, lays
 * its contents over the form's fields, scans the source directory on the shared pool behind a
 * progress wait, and only then shows the path, fields and tree. A row button's release goes
 * through row_button_released to set_mark, which changes the model and, for a directory, rebuilds
 * the rows while keeping the user's place. Building a release hands the form and the tree's root
 * to release_build, which hashes on the same pool; its result picks the message.
 */
#include "relmint.h"

#include "column_keys.h"
#include "dialog_prompts.h"
#include "node_tree_model.h"
#include "progress_wait.h"
#include "release_build.h"
#include "row_button_delegate.h"
#include "scan_job.h"
#include "ui_relmint.h"

#include <QDir>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QScrollBar>
#include <QToolTip>
#include <QThreadPool>

namespace {

// Numbers the new projects of this process; never reset.
int new_project_seq = 1;

const QString title_hint = QStringLiteral("提示");
// How long a button's tip says why its press changed nothing.
constexpr int refusal_shown_ms = 10000;
const QString title_warning = QStringLiteral("警告");

// One pool for the process, made on first use; every call of work_pool hands out this same pool,
// for scans and hashing alike.
Q_GLOBAL_STATIC(QThreadPool, shared_work_pool)

// The first few of many paths, for a message box; a path of thousands of
// characters keeps its two ends.
QString first_paths(const QStringList &paths)
{
    // Example: a 300-character path becomes its first 80 characters, the ellipsis and its last
    // 120; with 8 paths, five lines follow and then a line counting the 3 others.
    constexpr int shown = 5;
    constexpr int longest = 200;
    QStringList lines;
    for (const QString &path : paths.mid(0, shown))
        lines.append(path.size() <= longest ? path : path.left(80) + QStringLiteral("……") + path.right(longest - 80));
    QString text = lines.join(QLatin1Char('\n'));
    if (paths.size() > shown)
        text += QStringLiteral("\n……（另有%1个）").arg(paths.size() - shown);
    return text;
}

} // namespace

// Outside any namespace: Q_INIT_RESOURCE declares the collection's global
// initialiser. The icons must be there for a window that a test creates.
static void register_resources()
{
    // A function-local static runs the lambda once, on the first window built, so later windows do
    // not register the collection again.
    static const bool registered = [] {
        Q_INIT_RESOURCE(relmint);
        return true;
    }();
    Q_UNUSED(registered);
}

// The model is a child of the window and goes with it.
relmint::relmint(std::unique_ptr<user_prompts> prompts)
    : QMainWindow(nullptr), ui_(std::make_unique<Ui::relmint>()),
      prompts_(prompts ? std::move(prompts) : std::make_unique<dialog_prompts>()),
      model_(new node_tree_model(this))
{
    // Before setupUi, so that the form's icons can be found in the collection.
    register_resources();
    ui_->setupUi(this);

    ui_->tv_dir->setModel(model_);
    // One delegate, a child of the view, serves both button columns; it watches the view's keys
    // and viewport mouse itself.
    auto *buttons = new row_button_delegate(ui_->tv_dir);
    ui_->tv_dir->setItemDelegateForColumn(node_tree_model::ignore_column, buttons);
    ui_->tv_dir->setItemDelegateForColumn(node_tree_model::zip_column, buttons);
    connect(buttons, &row_button_delegate::button_released, this, &relmint::row_button_released);
    // From the keyboard: Left and Right into the buttons, Space or Enter on them.
    new column_keys(ui_->tv_dir,
                    {node_tree_model::name_column, node_tree_model::ignore_column, node_tree_model::zip_column});

    connect(ui_->new_file, &QAction::triggered, this, &relmint::on_new_file);
    connect(ui_->open_file, &QAction::triggered, this, &relmint::on_open_file);
    connect(ui_->build_version, &QAction::triggered, this, &relmint::save_result);
    connect(ui_->about, &QAction::triggered, this, &relmint::on_about);
    connect(ui_->save_file, &QAction::triggered, this, &relmint::on_save_file);
    connect(ui_->browse_loadp, &QPushButton::released, this, &relmint::set_loadfrom_dir);
    connect(ui_->browse_savep, &QPushButton::released, this, &relmint::set_saveto_dir);
    connect(ui_->browse_zipp, &QPushButton::released, this, &relmint::set_zipfile);
    connect(ui_->btn_refresh_pattern, &QPushButton::released, this, &relmint::refresh_pattern);
    connect(ui_->btn_reset, &QPushButton::released, this, &relmint::reset_patterns);

    ui_->tv_dir->setColumnWidth(node_tree_model::ignore_column, 100);
    ui_->tv_dir->setColumnWidth(node_tree_model::zip_column, 100);

    // The window opens on a fresh project; with show_root_alone a cancelled scan still shows the
    // unscanned root rather than an empty tree.
    start_new_project(on_cancel::show_root_alone);
}

relmint::~relmint() = default;

QThreadPool *relmint::work_pool()
{
    return shared_work_pool();
}

void relmint::open_project(const QString &path)
{
    load_project(path, on_cancel::keep_window);
}

// --- project file ---------------------------------------------------------

void relmint::on_new_file()
{
    start_new_project(on_cancel::keep_window);
}

// Example: with the current directory /work and the counter at 1, the path is
// /work/new_project1.ini.
void relmint::start_new_project(on_cancel cancelled)
{
    // The number is taken only by a project that is shown.
    const QString path = QDir::currentPath() + QStringLiteral("/new_project") + QString::number(new_project_seq)
                         + QStringLiteral(".ini");
    if (load_project(path, cancelled))
        ++new_project_seq;
}

void relmint::on_open_file()
{
    const QString path = prompts_->choose_file(QStringLiteral("ini file (*.ini)"));
    if (!path.isEmpty())
        open_project(path);
}

void relmint::on_save_file()
{
    save_project(true);
}

// Returns false only when the scan is cancelled with keep_window; then the form, path and tree
// stay as they were.
bool relmint::load_project(const QString &project_path, on_cancel cancelled)
{
    const project_contents contents = read_project(project_path);
    // The fields start from the form's current text and are then given the project's contents by
    // apply_project.
    project_fields fields = fields_from_form();
    apply_project(contents, fields);

    // Nothing is shown before the scan is through, so a cancel has nothing to undo.
    std::optional<scan_result> scanned = scan_with_progress(fields.loadfrom, fields.patterns, contents.marks);
    // A cancelled scan found nothing, so no mark can be said to be missing.
    const bool scan_cancelled = !scanned;
    if (scan_cancelled) {
        if (cancelled == on_cancel::keep_window)
            return false;
        // With show_root_alone a cancelled scan leaves an empty result whose root is built without
        // scanning but still carries the project's marks.
        scanned.emplace();
        scanned->root = unscanned_root(fields.loadfrom, contents.marks);
    }

    ui_->edt_project->setText(project_path);
    show_fields(fields);
    // Only a finished scan can tell which marked paths are gone.
    const QStringList dropped = scan_cancelled ? QStringList{} : unmatched_marks(scanned->root, contents.marks);
    show_tree(std::move(*scanned));
    if (!dropped.isEmpty()) {
        // Said before the user can save the project without them.
        prompts_->warn(title_warning,
                       QStringLiteral("工程中有%1个标记的路径在要构建版本的位置中找不到，这些标记已被丢弃，"
                                      "保存工程时不会再写入：\n%2")
                           .arg(dropped.size())
                           .arg(first_paths(dropped)));
    }
    return true;
}

bool relmint::save_project(bool show_message)
{
    // Writes to whatever path edt_project holds, with the form's current fields and the marks held
    // in the model's tree.
    if (!write_project(ui_->edt_project->text(), fields_from_form(), model_->root())) {
        prompts_->warn(title_warning, QStringLiteral("无法保存工程文件%1！").arg(ui_->edt_project->text()));
        return false;
    }
    if (show_message)
        prompts_->inform(title_hint, QStringLiteral("工程文件保存成功！"));
    return true;
}

project_fields relmint::fields_from_form() const
{
    project_fields fields;
    fields.loadfrom = ui_->edt_src_path->text();
    fields.patterns = ui_->edt_patterns->text();
    fields.saveto = ui_->edt_save_path->text();
    fields.version = ui_->edt_version->text();
    fields.zipfile = ui_->edt_zip->text();
    fields.zipsize = ui_->edt_size->text();
    fields.zipsign = ui_->edt_sign->text();
    return fields;
}

void relmint::show_fields(const project_fields &fields)
{
    ui_->edt_src_path->setText(fields.loadfrom);
    ui_->edt_patterns->setText(fields.patterns);
    ui_->edt_save_path->setText(fields.saveto);
    ui_->edt_version->setText(fields.version);
    ui_->edt_zip->setText(fields.zipfile);
    ui_->edt_size->setText(fields.zipsize);
    ui_->edt_sign->setText(fields.zipsign);
}

// --- scan and marks -------------------------------------------------------

void relmint::set_loadfrom_dir()
{
    const QString chosen = prompts_->choose_directory();
    if (chosen.isEmpty())
        return;
    // Choosing the directory already shown skips the question; any other is scanned with no marks,
    // so the old ones are lost.
    if (chosen != ui_->edt_src_path->text()
        && !prompts_->confirm(this, QStringLiteral("确认"),
                              QStringLiteral("重新设置路径会丢失所有改动，确定要执行吗？"))) {
        return;
    }
    std::optional<scan_result> scanned = scan_with_progress(chosen, ui_->edt_patterns->text(), {});
    if (!scanned)
        return;
    // The path changes only after the scan finishes, so a cancel keeps the old path and tree
    // together.
    ui_->edt_src_path->setText(chosen);
    show_tree(std::move(*scanned));
}

void relmint::refresh_pattern()
{
    // Rescans with no marks, so the new tree starts unmarked; a cancel keeps the tree shown.
    std::optional<scan_result> scanned = scan_with_progress(ui_->edt_src_path->text(), ui_->edt_patterns->text(), {});
    if (scanned)
        show_tree(std::move(*scanned));
}

void relmint::reset_patterns()
{
    // Only the text changes; the tree follows at the next refresh.
    ui_->edt_patterns->setText(project_fields::initial().patterns);
}

std::optional<scan_result> relmint::scan_with_progress(const QString &source_text, const QString &patterns,
                                                       const mark_paths &marks)
{
    scan_job job(source_text, patterns, marks, work_pool());
    // The lambda holds job by reference, so it is used only while the wait below runs; the total
    // is 0, as none is known before the scan.
    const progress_view view{
        QStringLiteral("扫描目录"),
        [](int files) { return QStringLiteral("正在扫描要构建版本的位置，已查看%1个文件...").arg(files); },
        0,
        [&job] { return job.files_seen(); },
    };
    // A wait that ends early cancels the job and gives back nothing; otherwise wait() hands over
    // the finished scan.
    if (!wait_with_progress(this, job.future(), view)) {
        job.cancel();
        return std::nullopt;
    }
    return job.wait();
}

void relmint::show_tree(scan_result scanned)
{
    // The model builds every row afresh from the new root; all rows are then opened.
    model_->replace_tree(std::move(scanned.root));
    ui_->tv_dir->expandAll();
    if (!scanned.unreadable.isEmpty()) {
        prompts_->warn(title_warning, QStringLiteral("有%1个目录无法读取，其中的文件没有列出：\n%2")
                                          .arg(scanned.unreadable.size())
                                          .arg(first_paths(scanned.unreadable)));
    }
}

void relmint::rebuild_tree()
{
    // Every row index is lost by rebuild(), so the user's place is held as nodes and pixels and
    // found again afterwards.
    QTreeView *view = ui_->tv_dir;
    // Where the user is: the row at the top of the view, how far it is
    // scrolled out, and the current row.
    const QModelIndex top = view->indexAt(QPoint(0, 0));
    const file_node *top_node = model_->node_at(top);
    const int top_offset = top.isValid() ? view->visualRect(top).top() : 0;
    const QModelIndex current = view->currentIndex();
    const file_node *current_node = model_->node_at(current);
    const bool current_selected = view->selectionModel()->isSelected(current);
    const int horizontal = view->horizontalScrollBar()->value();

    model_->rebuild();
    view->expandAll();

    // The current row first: making it current may scroll to it.
    if (current_node) {
        // The same column is kept, so a focused button stays focused; a node now hidden lands on
        // the ignored directory that hides it.
        const QModelIndex row = model_->row_of(current_node).siblingAtColumn(current.column());
        view->selectionModel()->setCurrentIndex(
            row, current_selected ? QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows
                                  : QItemSelectionModel::NoUpdate);
    }
    if (top_node) {
        // After the top row is scrolled to the top, the scroll bar is moved back by the row's old
        // offset, so the row sits as far out as before.
        view->scrollTo(model_->row_of(top_node), QAbstractItemView::PositionAtTop);
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->value() - top_offset);
    }
    view->horizontalScrollBar()->setValue(horizontal);
}

void relmint::row_button_released(const QModelIndex &cell)
{
    // A null node, as for an invalid cell, ends here with no change.
    const file_node *node = model_->node_at(cell);
    if (!node)
        return;
    // Each button calls the slot its text offers, as its button group did.
    if (cell.column() == node_tree_model::ignore_column)
        node->ignored ? undo_ignore_item(cell) : ignore_item(cell);
    else
        node->zipped ? not_in_zip(cell) : in_zip(cell);
}

void relmint::ignore_item(const QModelIndex &row)
{
    set_mark(row, &file_node::ignored, 1);
}

void relmint::undo_ignore_item(const QModelIndex &row)
{
    set_mark(row, &file_node::ignored, 0);
}

void relmint::in_zip(const QModelIndex &row)
{
    // An ignored node leaves the manifest, so the archive mark would do
    // nothing; its button shows it unavailable, and a press says why at the
    // button, by mouse or by keys alike.
    if (const file_node *node = model_->node_at(row); node && node->ignored) {
        // The tip is anchored at the archive button's lower left and tied to its rectangle, for
        // refusal_shown_ms (10 seconds).
        QWidget *viewport = ui_->tv_dir->viewport();
        const QRect button = ui_->tv_dir->visualRect(row.siblingAtColumn(node_tree_model::zip_column));
        QToolTip::showText(viewport->mapToGlobal(button.bottomLeft()),
                           QStringLiteral("“%1”已忽略，不能放入压缩包；请先取消忽略。").arg(node->name()), viewport,
                           button, refusal_shown_ms);
        return;
    }
    set_mark(row, &file_node::zipped, 1);
}

void relmint::not_in_zip(const QModelIndex &row)
{
    set_mark(row, &file_node::zipped, 0);
}

void relmint::set_mark(const QModelIndex &row, int file_node::*mark, int value)
{
    // The node is read first; a null index changes nothing.
    const file_node *node = model_->node_at(row);
    if (!node)
        return;
    // The model shows a file's change at once; a directory's rows wait for rebuild_tree below.
    model_->set_mark(row, mark, value);
    // A directory's mark shows or hides its subtree and recolours its buttons.
    if (node->is_dir)
        rebuild_tree();
}

// --- manifest -------------------------------------------------------------

void relmint::save_result()
{
    release_build build(ui_->edt_project->text(), fields_from_form(), model_->root());
    // The count of listed files is the progress total of the hashing.
    const int file_count = listed_files(model_->root()).size();
    // The build calls the lambda with its hashing job; an empty result from hash_with_progress
    // stands for a cancel.
    const release_result result = build.run(work_pool(), [&](digest_job &job) {
        return hash_with_progress(job, file_count);
    });

    switch (result) {
    case release_result::built:
        // The field shows the version the build ended with.
        ui_->edt_version->setText(build.fields().version);
        prompts_->inform(title_hint, QStringLiteral("版本已生成！"));
        break;
    case release_result::archive_fields_unpaired:
        prompts_->warn(title_warning, QStringLiteral("压缩包的大小和MD5必须同时填写或同时留空！"));
        break;
    case release_result::manifest_unwritable:
        prompts_->warn(title_warning, QStringLiteral("无法写入version_config.xml!"));
        break;
    case release_result::project_unwritable:
        prompts_->warn(title_warning,
                       QStringLiteral("无法保存工程文件%1，版本未生成！").arg(ui_->edt_project->text()));
        break;
    // A cancel shows no message.
    case release_result::cancelled:
        break;
    }
}

void relmint::set_zipfile()
{
    const QString path = prompts_->choose_file(QStringLiteral("zip file (*.zip)"));
    if (path.isEmpty())
        return;
    // A job of one path, so the progress total is 1.
    digest_job job({path}, work_pool());
    const std::optional<QList<file_digest>> digests = hash_with_progress(job, 1);
    if (!digests)
        return;
    const file_digest &digest = digests->constFirst();
    ui_->edt_zip->setText(QFileInfo(path).fileName());
    // An unhashed file leaves the MD5 field as it was, while the name and size are still replaced.
    if (digest.hashed)
        ui_->edt_sign->setText(digest.text);
    ui_->edt_size->setText(QString::number(digest.size));
}

void relmint::set_saveto_dir()
{
    const QString chosen = prompts_->choose_directory();
    if (!chosen.isEmpty())
        ui_->edt_save_path->setText(chosen);
}

std::optional<QList<file_digest>> relmint::hash_with_progress(digest_job &job, int file_count)
{
    // The future is copied into the lambda; its progress value counts the files hashed so far.
    const QFuture<file_digest> hashing = job.future();
    const progress_view view{
        QStringLiteral("构造版本"),
        [](int) { return QStringLiteral("正在计算文件的MD5..."); },
        file_count,
        [hashing] { return hashing.progressValue(); },
    };
    // The job's result is taken whether or not the wait ended early; callers treat an empty one as
    // a cancel.
    if (!wait_with_progress(this, QFuture<void>(hashing), view))
        job.cancel();
    return job.wait();
}

void relmint::on_about()
{
    prompts_->about(this, QStringLiteral("关于软件"),
                    QStringLiteral("relmint 版本清单构造工具\n\n"
                                   "扫描客户端目录，标记要忽略的文件和压缩包内的文件，"
                                   "生成带有文件大小和MD5的版本清单 version_config.xml。"));
}
