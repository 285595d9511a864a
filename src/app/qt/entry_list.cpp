#include "app/qt/entry_list.h"

#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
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
#include "app/vault_edits.h"
#include "app/vault_timeouts.h"
#include "app/vault_views.h"
#include "storage/csv.h"
#include "storage/durable_files.h"
#include "storage/errors.h"
#include "storage/otp.h"

namespace vorlask::app {

EntryList::EntryList(VaultSession& session, QWidget* parent) : QWidget(parent), session_(session) {
  auto* layout = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  layout->addLayout(left, 1);

  auto* form = new QFormLayout;
  left->addLayout(form);
  filter_ = add_field(form, vault_design::kFilter, false);
  filter_->setPlaceholderText(QString::fromLatin1(vault_design::kFilterHint));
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
  // Queued: the code is read once the model's change has ended, as reading
  // the selected entry may take in a refresh that changes the model again.
  connect(
      &session_, &VaultSession::entries_changed, this, [this] { show_code(); },
      Qt::QueuedConnection);
  connect(
      session_.selection(), &QItemSelectionModel::selectionChanged, this, [this] { show_code(); },
      Qt::QueuedConnection);

  connect(filter_, &QLineEdit::textChanged, this, [this](const QString& text) {
    session_.set_filter(text.toStdString());
    const QModelIndexList rows = table_->selectionModel()->selectedRows();
    if (!rows.isEmpty()) {
      table_->scrollTo(rows.first());
    }
  });
  connect(filter_, &QLineEdit::returnPressed, this, [this] { edit_selected(); });
  connect(table_, &QTableView::doubleClicked, this, [this] { edit_selected(); });
  for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
    auto* enter = new QShortcut(QKeySequence(key), table_);
    enter->setContext(Qt::WidgetShortcut);
    connect(enter, &QShortcut::activated, this, [this] { edit_selected(); });
  }

  auto* actions = new QVBoxLayout;
  layout->addLayout(actions);
  add_button(actions, vault_design::kAdd, [this] { emit edit_requested(std::string()); });
  add_button(actions, vault_design::kEdit, [this] { edit_selected(); });
  add_button(actions, vault_design::kDelete, [this] { delete_selected(); });
  add_button(actions, vault_design::kCopyUsername,
             [this] { copy_field(&storage::Entry::username); });
  add_button(actions, vault_design::kCopyPassword,
             [this] { copy_field(&storage::Entry::password); });
  add_button(actions, vault_design::kCopyCode, [this] { copy_code(); });
  add_button(actions, vault_design::kLock, [this] { session_.lock(); });
  add_button(actions, vault_design::kChangePassword, [this] { emit change_password_requested(); });
  add_button(actions, vault_design::kHealth, [this] { emit health_requested(); });
  add_button(actions, vault_design::kTrash, [this] { emit trash_requested(); });
  add_button(actions, vault_design::kImport, [this] { import_csv(); });
  add_button(actions, vault_design::kExport, [this] { export_csv(); });
  actions->addStretch(1);
}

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

void EntryList::clear() {
  filter_->clear();
  message_->clear();
}

void EntryList::edit_selected() {
  if (const storage::Entry* entry = session_.selected()) {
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
  const std::string id = entry->id;
  const std::string title(entry->title);
  if (ask(this, QMessageBox::Question, QString::fromLatin1(vault_design::kDeleteTitle),
          text_of(vault_design::delete_question(title)), QMessageBox::Yes | QMessageBox::No,
          QMessageBox::No) != QMessageBox::Yes ||
      !session_.unlocked()) {
    return;
  }
  if (session_.change("Delete", [&](storage::Document& document, std::int64_t now) {
        if (storage::find_id(document.entries, id) == nullptr) {
          // Deleted elsewhere meanwhile: said as the core names entries.
          std::string reason = "the entry ";
          reason += storage::quote_title(title);
          reason += " is no longer in the vault";
          throw storage::EntryError("EntryList::delete_selected", reason);
        }
        storage::remove(document, id, now);
        return true;
      })) {
    message_->setText(text_of(vault_design::deleted(title)));
  }
  show_entry({});
}

void EntryList::copy_field(storage::SecretText storage::Version::*field) {
  const storage::Entry* entry = session_.selected();
  if (entry == nullptr) {
    message_->setText(QString::fromLatin1(vault_design::kSelectFirst));
    return;
  }
  if (session_.copy(entry->*field)) {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(clipboard_lifetime()).count();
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
  if (entry != nullptr && !session_.guarded("Show the one-time code", [&] {
        line = vault_views::code_line(*entry, storage::now_seconds());
      })) {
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
  storage::Secret code;
  const std::string title(entry->title);
  if (!session_.guarded("Copy one-time code", [&] {
        code = storage::otp::code(storage::otp::parse(entry->otp), storage::now_seconds());
      })) {
    return;
  }
  if (session_.copy(code.text())) {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(clipboard_lifetime()).count();
    message_->setText(text_of(vault_design::copied_code(title, seconds)));
  }
}

void EntryList::import_csv() {
  const QString path =
      QFileDialog::getOpenFileName(this, QString::fromLatin1(vault_design::kImportTitle), QString(),
                                   QStringLiteral("CSV files (*.csv);;All files (*)"));
  if (path.isEmpty() || !session_.unlocked()) {
    return;
  }
  storage::Secret text;
  if (!session_.guarded("Import CSV", [&] {
        text.text() = storage::files::read_whole(path_of(path), storage::kMaxVaultFileSize,
                                                 "EntryList::import_csv");
      })) {
    return;
  }
  storage::Imported imported;
  if (!session_.change("Import CSV", vault_edits::import_edit(text.text(), imported))) {
    return;
  }
  show_entry({});
  message_->setText(
      text_of(vault_design::sentence(storage::import_summary(imported, path.toStdString()))));
}

void EntryList::export_csv() {
  if (ask(this, QMessageBox::Warning, QString::fromLatin1(vault_design::kExportTitle),
          QString::fromLatin1(vault_design::kExportWarning), QMessageBox::Yes | QMessageBox::Cancel,
          QMessageBox::Cancel) != QMessageBox::Yes ||
      !session_.unlocked()) {
    return;
  }
  const QString chosen =
      QFileDialog::getSaveFileName(this, QString::fromLatin1(vault_design::kExportTitle), QString(),
                                   QStringLiteral("CSV files (*.csv)"));
  if (chosen.isEmpty() || !session_.unlocked()) {
    return;
  }
  const std::filesystem::path named = vault_design::export_path(path_of(chosen));
  const QString path = QFile::decodeName(named.c_str());
  std::error_code unknown;
  // The dialog asked before the file it was given is replaced, not the one
  // with ".csv" added.
  if (path != chosen && std::filesystem::exists(named, unknown) &&
      (ask(this, QMessageBox::Warning, QString::fromLatin1(vault_design::kExportTitle),
           text_of(vault_design::replace_question(path.toStdString())),
           QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel) != QMessageBox::Yes ||
       !session_.unlocked())) {
    return;
  }
  const storage::Entries& entries = session_.entries();
  if (session_.guarded("Export CSV", [&] {
        storage::Secret text;
        text.text() = storage::to_csv(entries);
        storage::files::replace(named, text.text(), storage::files::Backup::none,
                                "EntryList::export_csv");
      })) {
    message_->setText(text_of(vault_design::exported(entries.size(), path.toStdString())));
  }
}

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
      return action != &vault_design::kCopyPassword || !filter_->hasSelectedText();
    }
  }
  return false;
}

}  // namespace vorlask::app
