#include "app/qt/entry_list.h"

#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QStringList>
#include <QTableView>
#include <QVBoxLayout>
#include <chrono>
#include <cstddef>
#include <utility>
#include <vector>

#include "app/qt/vault_session.h"
#include "app/qt/vault_timeouts.h"
#include "app/qt/vault_widgets.h"
#include "storage/csv.h"
#include "storage/durable_files.h"
#include "storage/errors.h"

namespace vorlask::app {

EntryList::EntryList(VaultSession& session, QWidget* parent) : QWidget(parent), session_(session) {
  auto* layout = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  layout->addLayout(left, 1);

  auto* form = new QFormLayout;
  left->addLayout(form);
  filter_ = add_field(form, "&Filter:", false);
  filter_->setPlaceholderText(QStringLiteral("title, user name, URL or notes"));
  filter_->installEventFilter(this);
  auto* find = new QShortcut(QKeySequence::Find, this);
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
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setTabKeyNavigation(false);
  table_->setWordWrap(false);
  table_->verticalHeader()->hide();
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  table_->setSortingEnabled(true);
  table_->sortByColumn(0, Qt::AscendingOrder);
  left->addWidget(table_, 1);
  message_ = message_line(this);
  left->addWidget(message_);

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
  add_button(actions, "Add", QKeySequence(Qt::CTRL | Qt::Key_N),
             [this] { emit edit_requested(std::string()); });
  add_button(actions, "Edit", QKeySequence(Qt::CTRL | Qt::Key_E), [this] { edit_selected(); });
  add_button(actions, "Delete", QKeySequence(QKeySequence::Delete), [this] { delete_selected(); });
  add_button(actions, "Copy user name", QKeySequence(Qt::CTRL | Qt::Key_B),
             [this] { copy_field(&storage::Entry::username); });
  add_button(actions, "Copy password", QKeySequence(QKeySequence::Copy),
             [this] { copy_field(&storage::Entry::password); });
  add_button(actions, "Lock", QKeySequence(Qt::CTRL | Qt::Key_L), [this] { session_.lock(); });
  add_button(actions, "Change master password", QKeySequence(Qt::CTRL | Qt::Key_M),
             [this] { emit change_password_requested(); });
  add_button(actions, "Import CSV...", QKeySequence(Qt::CTRL | Qt::Key_I),
             [this] { import_csv(); });
  add_button(actions, "Export CSV...", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E),
             [this] { export_csv(); });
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
    message_->setText(QStringLiteral("Select an entry first."));
  }
}

void EntryList::delete_selected() {
  const storage::Entry* entry = session_.selected();
  if (entry == nullptr) {
    message_->setText(QStringLiteral("Select an entry first."));
    return;
  }
  const std::string id = entry->id;
  const std::string title(entry->title);
  if (ask(this, QMessageBox::Question, QStringLiteral("Delete entry"),
          QStringLiteral("Delete the entry \"%1\"? This can't be undone.").arg(text_of(title)),
          QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes ||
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
    message_->setText(QStringLiteral("Deleted \"%1\".").arg(text_of(title)));
  }
  show_entry({});
}

void EntryList::copy_field(storage::SecretText storage::Version::*field) {
  const storage::Entry* entry = session_.selected();
  if (entry == nullptr) {
    message_->setText(QStringLiteral("Select an entry first."));
    return;
  }
  const QString what = QStringLiteral("the %1 of \"%2\"")
                           .arg(field == &storage::Version::password ? QStringLiteral("password")
                                                                     : QStringLiteral("user name"),
                                text_of(entry->title));
  if (session_.copy(entry->*field)) {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(clipboard_lifetime()).count();
    message_->setText(QStringLiteral("Copied %1; the clipboard is cleared in %2 seconds.")
                          .arg(what, QString::number(seconds)));
  }
}

void EntryList::import_csv() {
  const QString path =
      QFileDialog::getOpenFileName(this, QStringLiteral("Import CSV"), QString(),
                                   QStringLiteral("CSV files (*.csv);;All files (*)"));
  if (path.isEmpty() || !session_.unlocked()) {
    return;
  }
  std::size_t imported = 0;
  std::size_t renamed = 0;
  std::vector<std::string> unmapped;
  storage::Secret text;
  if (!session_.guarded("Import CSV", [&] {
        text.text() = storage::files::read_whole(path_of(path), storage::kMaxVaultFileSize,
                                                 "EntryList::import_csv");
      })) {
    return;
  }
  if (!session_.change("Import CSV", [&](storage::Document& document, std::int64_t now) {
        storage::CsvEntries incoming = storage::from_csv(text.text(), now);
        unmapped = std::move(incoming.unmapped);
        const storage::Added added = storage::add_all(document, std::move(incoming.entries), now);
        imported = added.count;
        renamed = added.renamed.size();
        return added.count > 0;
      })) {
    return;
  }
  show_entry({});
  QString note = QStringLiteral("Imported %1 entries from %2.").arg(imported).arg(path);
  if (renamed > 0) {
    note += QStringLiteral(" %1 titles were taken already and got a number.").arg(renamed);
  }
  if (!unmapped.empty()) {
    QStringList columns;
    for (const std::string& column : unmapped) {
      columns << QStringLiteral("\"%1\"").arg(text_of(column));
    }
    note += QStringLiteral(" The columns %1 matched no field: they went into the notes.")
                .arg(columns.join(QStringLiteral(", ")));
  }
  message_->setText(note);
}

void EntryList::export_csv() {
  if (ask(this, QMessageBox::Warning, QStringLiteral("Export CSV"),
          QStringLiteral("The CSV file holds every password of the vault in the clear: "
                         "anyone who can read the file can read them all. Export anyway?"),
          QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel) != QMessageBox::Yes ||
      !session_.unlocked()) {
    return;
  }
  const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export CSV"), QString(),
                                                    QStringLiteral("CSV files (*.csv)"));
  if (path.isEmpty() || !session_.unlocked()) {
    return;
  }
  const storage::Entries& entries = session_.entries();
  if (session_.guarded("Export CSV", [&] {
        storage::Secret text;
        text.text() = storage::to_csv(entries);
        // The dialog asked before an existing file is replaced.
        storage::files::replace(path_of(path), text.text(), storage::files::Backup::none,
                                "EntryList::export_csv");
      })) {
    message_->setText(QStringLiteral("Exported %1 entries to %2.").arg(entries.size()).arg(path));
  }
}

bool EntryList::eventFilter(QObject* watched, QEvent* event) {
  // Ctrl+C in the filter copies the password unless filter text is selected.
  if (watched == filter_ && event->type() == QEvent::ShortcutOverride &&
      static_cast<QKeyEvent*>(event) == QKeySequence::Copy && !filter_->hasSelectedText()) {
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace vorlask::app
