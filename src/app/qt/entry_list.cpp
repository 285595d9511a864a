/*
 * Lets the user find an entry by filter or table and act on it. The table shows the session's
 * model through the session's selection, so the actions ask session_.selected() for the entry and
 * not the view. Editing, locking and the other pages are only requested by signal; deleting,
 * copying, importing and exporting start here, mostly as requests whose callbacks write to
 * message_. The line with the one-time code is renewed by a timer and by changes of the entries or
 * the selection.
 */
#include "app/qt/entry_list.h"

#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStringList>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "app/qt/vault_session.h"
#include "app/qt/vault_widgets.h"
#include "app/vault_views.h"
#include "session/actions.h"
#include "session/timeouts.h"
#include "storage/durable_files.h"

namespace vorlask::app {

// The session must outlive the list: the view uses its model and selection model without owning
// them.
EntryList::EntryList(VaultSession& session, QWidget* parent) : QWidget(parent), session_(session) {
  auto* layout = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  layout->addLayout(left, 1);

  auto* form = new QFormLayout;
  left->addLayout(form);
  filter_ = add_field(form, vault_design::kFilter, false);
  filter_->setPlaceholderText(QString::fromLatin1(vault_design::kFilterHint));
  // Lets eventFilter() see the field's events before the field does.
  filter_->installEventFilter(this);
  auto* find = new QShortcut(key_sequence(vault_design::kFind), this);
  find->setContext(Qt::WidgetWithChildrenShortcut);
  connect(find, &QShortcut::activated, filter_, [this] {
    filter_->setFocus(Qt::ShortcutFocusReason);
    filter_->selectAll();
  });

  table_ = new QTableView(this);
  table_->setAccessibleName(QStringLiteral("Entries"));
  table_->setModel(session_.table());
  // The session's selection: it keeps the selected entry by its id.
  table_->setSelectionModel(session_.selection());
  read_only_rows(table_);
  table_->setSortingEnabled(true);
  share_columns(table_, vault_design::kColumnShares);
  // Enabling sorting already sorts by whatever the header indicates, so the first order, titles
  // ascending, is set explicitly.
  table_->sortByColumn(0, Qt::AscendingOrder);
  left->addWidget(table_, 1);
  code_ = message_line(this);
  left->addWidget(code_);
  message_ = message_line(this);
  left->addWidget(message_);
  // The code turns with the clock: it is shown anew each second.
  code_timer_ = new QTimer(this);
  code_timer_->setInterval(1000);
  connect(code_timer_, &QTimer::timeout, this, [this] { show_code(); });
  code_timer_->start();
  // Queued: the code is read once the model's change has ended.
  connect(
      &session_, &VaultSession::entries_shown, this, [this] { show_code(); }, Qt::QueuedConnection);
  connect(
      session_.selection(), &QItemSelectionModel::selectionChanged, this, [this] { show_code(); },
      Qt::QueuedConnection);

  connect(filter_, &QLineEdit::textChanged, this, [this](const QString& text) {
    // The filter goes first, so that the rows read next are those of the narrowed table. The
    // selected entry may have moved to another row, hence the scrolling.
    session_.set_filter(text.toStdString());
    const QModelIndexList rows = table_->selectionModel()->selectedRows();
    if (!rows.isEmpty()) {
      table_->scrollTo(rows.first());
    }
  });
  connect(filter_, &QLineEdit::returnPressed, this, [this] { edit_selected(); });
  connect(table_, &QTableView::doubleClicked, this, [this] { edit_selected(); });
  // Qt reports the main Return key and the keypad's Enter as different keys. The shortcuts work
  // only while the table has the focus, since Return in the filter already arrives through
  // returnPressed.
  for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
    auto* enter = new QShortcut(QKeySequence(key), table_);
    enter->setContext(Qt::WidgetShortcut);
    connect(enter, &QShortcut::activated, this, [this] { edit_selected(); });
  }

  auto* actions = new QVBoxLayout;
  layout->addLayout(actions);
  add_button(actions, vault_design::kAdd, [this] { emit edit_requested(std::string()); });
  add_button(actions, vault_design::kEdit, [this] { edit_selected(); });
  session_.hold_while_busy(
      add_button(actions, vault_design::kDelete, [this] { delete_selected(); }));
  add_button(actions, vault_design::kCopyUsername,
             [this] { copy_field(&storage::Entry::username); });
  add_button(actions, vault_design::kCopyPassword,
             [this] { copy_field(&storage::Entry::password); });
  add_button(actions, vault_design::kCopyCode, [this] { copy_code(); });
  add_button(actions, vault_design::kLock, [this] { emit lock_requested(); });
  session_.hold_while_busy(add_button(actions, vault_design::kChangePassword,
                                      [this] { emit change_password_requested(); }));
  add_button(actions, vault_design::kHealth, [this] { emit health_requested(); });
  add_button(actions, vault_design::kTrash, [this] { emit trash_requested(); });
  session_.hold_while_busy(add_button(actions, vault_design::kImport, [this] { import_csv(); }));
  add_button(actions, vault_design::kExport, [this] { export_csv(); });
  actions->addStretch(1);
}

// When the table has no rows nothing is selected, and there is nothing to scroll to.
void EntryList::show_entry(const std::string& id) {
  session_.select(id);
  const QModelIndexList rows = table_->selectionModel()->selectedRows();
  if (!rows.isEmpty()) {
    table_->scrollTo(rows.first());
  }
}

void EntryList::focus_filter() { filter_->setFocus(); }

void EntryList::focus_table() { table_->setFocus(); }

void EntryList::say(const QString& text) { message_->setText(text); }

// Emptying a filter that held text emits textChanged, so the session's filter is emptied along the
// same path as typing.
void EntryList::clear() {
  filter_->clear();
  message_->clear();
}

void EntryList::edit_selected() {
  if (const storage::Entry* entry = session_.selected()) {
    // An older message would otherwise still stand there when the list shows again.
    message_->clear();
    emit edit_requested(entry->id);
  } else {
    message_->setText(QString::fromLatin1(vault_design::kSelectFirst));
  }
}

void EntryList::delete_selected() {
  const storage::Entry* entry = session_.selected();
  if (entry == nullptr) {
    message_->setText(QString::fromLatin1(vault_design::kSelectFirst));
    return;
  }
  // Copied before the question is asked: events are still handled while it is open, and the
  // session may replace its entries meanwhile, which would leave `entry` dangling.
  const std::string id = entry->id;
  const std::string title(entry->title);
  if (ask(this, QMessageBox::Question, QString::fromLatin1(vault_design::kDeleteTitle),
          text_of(vault_design::delete_question(title)), QMessageBox::Yes | QMessageBox::No,
          QMessageBox::No) != QMessageBox::Yes) {
    return;
  }
  session_.submit(session::Remove{id}, [this](session::Outcome& outcome) {
    message_->setText(
        text_of(outcome.problem.empty() ? vault_design::deleted(outcome.title) : outcome.problem));
    // The empty id matches no entry, so the first row is selected. This happens after a refusal
    // too.
    show_entry({});
  });
}

// `field` is a pointer to one of the SecretText members that Entry inherits from Version, so one
// method serves the user name and the password. Comparing it with &Version::password selects the
// wording of the message.
void EntryList::copy_field(storage::SecretText storage::Version::*field) {
  const storage::Entry* entry = session_.selected();
  if (entry == nullptr) {
    message_->setText(QString::fromLatin1(vault_design::kSelectFirst));
    return;
  }
  if (session_.copy(entry->*field)) {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(session::clipboard_lifetime()).count();
    message_->setText(text_of(
        vault_design::copied_field(field == &storage::Version::password, entry->title, seconds)));
  }
}

void EntryList::show_code() {
  if (!isVisible()) {
    return;
  }
  const storage::Entry* entry = session_.selected();
  std::string line;
  // With no entry selected guarded() is not called, and the empty line clears the label. On
  // failure the label keeps its text.
  if (entry != nullptr && !session_.guarded("Show the one-time code", [&] {
        line = vault_views::code_line(*entry, storage::now_seconds());
      })) {
    // Nothing starts the timer again, but a change of the entries or the selection still calls
    // this method.
    code_timer_->stop();  // told once, not each second
    return;
  }
  code_->setText(text_of(line));
}

void EntryList::copy_code() {
  const storage::Entry* entry = session_.selected();
  if (entry == nullptr) {
    message_->setText(QString::fromLatin1(vault_design::kSelectFirst));
    return;
  }
  if (entry->otp.empty()) {
    message_->setText(QString::fromLatin1(vault_design::kNoCode));
    return;
  }
  // The code is requested anew by the entry's id and not read from the label, which is renewed
  // only once a second.
  session_.submit(session::Code{entry->id}, [this](session::Outcome& outcome) {
    if (!outcome.problem.empty()) {
      message_->setText(text_of(session::sentence(outcome.problem)));
      return;
    }
    if (session_.copy(outcome.secret.text())) {
      const auto seconds =
          std::chrono::duration_cast<std::chrono::seconds>(session::clipboard_lifetime()).count();
      message_->setText(text_of(vault_design::copied_code(outcome.title, seconds)));
    }
  });
}

void EntryList::import_csv() {
  const QString path =
      QFileDialog::getOpenFileName(this, QString::fromLatin1(vault_design::kImportTitle), QString(),
                                   QStringLiteral("CSV files (*.csv);;All files (*)"));
  // The vault may have been locked while the file dialog was open, so this is asked after the
  // dialog and not before.
  if (path.isEmpty() || !session_.unlocked()) {
    return;
  }
  session::Import request;
  request.source = path.toStdString();
  // kMaxVaultFileSize is passed as the limit for the read. When guarded() returns false, nothing
  // is submitted.
  if (!session_.guarded("Import", [&] {
        request.csv.text() = storage::files::read_whole(path_of(path), storage::kMaxVaultFileSize,
                                                        "EntryList::import_csv");
      })) {
    return;
  }
  // Moved, because the request holds the file's whole text, which need not be copied again.
  session_.submit(std::move(request), [this](session::Outcome& outcome) {
    show_entry({});
    message_->setText(text_of(outcome.summary));
  });
}

void EntryList::export_csv() {
  // The order of the conditions matters: unlocked() is asked only after the user has answered, as
  // the vault may be locked while the question is open. The same holds for the file dialog below.
  if (ask(this, QMessageBox::Warning, QString::fromLatin1(vault_design::kExportTitle),
          QString::fromLatin1(vault_design::kExportWarning), QMessageBox::Yes | QMessageBox::Cancel,
          QMessageBox::Cancel) != QMessageBox::Yes ||
      !session_.unlocked()) {
    return;
  }
  // An export is a new file, never one replaced: the failure says so.
  const QString chosen = QFileDialog::getSaveFileName(
      this, QString::fromLatin1(vault_design::kExportTitle), QString(),
      QStringLiteral("CSV files (*.csv)"), nullptr, QFileDialog::DontConfirmOverwrite);
  if (chosen.isEmpty() || !session_.unlocked()) {
    return;
  }
  const std::filesystem::path named = vault_design::export_path(path_of(chosen));
  // The message names the path returned by export_path(), the one submitted, and not the raw
  // choice. decodeName() turns the path's bytes into text here, so the callback holds a plain
  // string.
  session_.submit(
      session::Export{named},
      [this, shown = QFile::decodeName(named.c_str()).toStdString()](session::Outcome& outcome) {
        message_->setText(text_of(vault_design::exported(outcome.count, shown)));
      });
}

// Qt sends ShortcutOverride to the focused widget before it looks for a shortcut, and a widget
// that accepts the event gets the key as ordinary input. Returning true keeps the event from the
// line edit, so it can't accept it and the list's shortcut runs. Returning false leaves the key to
// the field.
bool EntryList::eventFilter(QObject* watched, QEvent* event) {
  if (watched != filter_ || event->type() != QEvent::ShortcutOverride) {
    return QWidget::eventFilter(watched, event);
  }
  // The list's keys act on the entry while the filter has the keyboard,
  // though a line edit has uses of its own for some (Ctrl+E goes to the end
  // of the line): but Delete deletes in the filter, and Ctrl+C copies
  // filter text that is selected.
  const auto* key = static_cast<QKeyEvent*>(event);
  const QKeySequence typed(key->keyCombination());
  for (const vault_design::Action* action :
       {&vault_design::kAdd, &vault_design::kEdit, &vault_design::kCopyUsername,
        &vault_design::kCopyPassword, &vault_design::kCopyCode, &vault_design::kLock,
        &vault_design::kChangePassword, &vault_design::kHealth, &vault_design::kTrash,
        &vault_design::kImport, &vault_design::kExport}) {
    if (typed == key_sequence(action->keys)) {
      // With part of the filter selected, Ctrl+C gives false here and the field copies its text;
      // with nothing selected it gives true and the entry's password is copied. Actions are told
      // apart by address, so the list must hold the original objects.
      return action != &vault_design::kCopyPassword || !filter_->hasSelectedText();
    }
  }
  return false;
}

}  // namespace vorlask::app
