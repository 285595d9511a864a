#include "app/qt/vault_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemWatcher>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QStringList>
#include <QTableView>
#include <QTableWidget>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <array>
#include <chrono>
#include <iostream>
#include <memory>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "app/qt/vault_timeouts.h"
#include "app/vault_edits.h"
#include "common/action.h"
#include "crypt/primitives.h"
#include "generator/quick_password.h"
#include "storage/csv.h"
#include "storage/durable_files.h"
#include "storage/sync.h"

namespace vorlask::app {
namespace {

constexpr int kWidth = 860;
constexpr int kHeight = 540;
constexpr int kFontSize = 12;
constexpr int kHistoryColumns = 3;  // number, time, what differs

// Shown on the create form: nobody, not even this program, can open a vault
// whose master password is lost.
constexpr char kNoRecovery[] =
    "The master password can't be recovered: if you forget it, the passwords in the vault are "
    "lost.";

QString text_of(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A line edit's text, for the core.
std::string typed(const QLineEdit* field) { return field->text().toStdString(); }

// `text` as an entry's text; the UTF-8 copy on the way is wiped.
storage::SecretText secret_of(const QString& text) {
  QByteArray utf8 = text.toUtf8();
  storage::SecretText secret(utf8.constData(), static_cast<std::size_t>(utf8.size()));
  utf8.fill('\0');
  return secret;
}

// A plain copy of a secret for the desktop's interface, which takes
// std::string; wiped when it goes.
class PlainCopy {
 public:
  explicit PlainCopy(std::string_view text) : text_(text) {}
  ~PlainCopy() {
    text_.resize(text_.capacity());
    crypt::primitives::wipe(text_.data(), text_.size());
  }
  PlainCopy(const PlainCopy&) = delete;
  PlainCopy& operator=(const PlainCopy&) = delete;

  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// A file name from a file dialog, for the core.
std::filesystem::path path_of(const QString& name) {
  return std::filesystem::path(QFile::encodeName(name).toStdString());
}

QLabel* headline(const char* text, QWidget* parent) {
  auto* label = new QLabel(QString::fromLatin1(text), parent);
  QPalette colours = label->palette();
  colours.setColor(QPalette::WindowText, QColor(0xff, 0xff, 0x00));
  label->setPalette(colours);
  return label;
}

// A label for notes and problems; screen readers announce its text.
QLabel* message_line(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  QPalette colours = label->palette();
  colours.setColor(QPalette::WindowText, QColor(0x2e, 0xcc, 0xfa));
  label->setPalette(colours);
  return label;
}

// A labelled line edit in `form`, named for screen readers by its label.
QLineEdit* add_field(QFormLayout* form, const char* label, bool secret) {
  auto* field = new QLineEdit(form->parentWidget());
  QString name = QString::fromLatin1(label).remove(QLatin1Char('&'));
  name.chop(1);  // the colon
  field->setAccessibleName(name);
  if (secret) {
    field->setEchoMode(QLineEdit::Password);
  }
  auto* caption = new QLabel(QString::fromLatin1(label), form->parentWidget());
  caption->setBuddy(field);
  form->addRow(caption, field);
  return field;
}

// A button that runs `action` when pressed, or when `keys` are pressed
// anywhere on its page. The keys show in its tooltip and description.
QPushButton* add_button(QBoxLayout* row, const char* text, const QKeySequence& keys,
                        std::function<void()> action) {
  QWidget* page = row->parentWidget();
  auto* button = new QPushButton(QString::fromLatin1(text), page);
  button->setAccessibleName(QString::fromLatin1(text));
  QObject::connect(button, &QPushButton::clicked, button, action);
  if (!keys.isEmpty()) {
    const QString shown = keys.toString(QKeySequence::NativeText);
    button->setToolTip(shown);
    button->setAccessibleDescription(QStringLiteral("Shortcut: ") + shown);
    auto* shortcut = new QShortcut(keys, page);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(shortcut, &QShortcut::activated, button, std::move(action));
  }
  row->addWidget(button);
  return button;
}

// A version's time, in local time as the clock on the desktop shows it.
QString local_time(std::int64_t seconds) {
  return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Empties a field that held a secret.
void clear_secret(QLineEdit* field) {
  field->clear();
  field->setEchoMode(QLineEdit::Password);
}

}  // namespace

void open_vault_window(QWidget* owner) {
  auto* window = owner->findChild<VaultWindow*>(QString(), Qt::FindDirectChildrenOnly);
  if (window == nullptr) {
    window = new VaultWindow(owner);
  }
  window->present();
}

VaultWindow::VaultWindow(QWidget* owner) : QWidget(owner, Qt::Window), desktop_(this) {
  setWindowTitle(QString::fromLatin1(kVaultWindowTitle));
  setAccessibleName(QString::fromLatin1(kVaultWindowTitle));
  // The main window alone keeps the program running.
  setAttribute(Qt::WA_QuitOnClose, false);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, QColor(0x00, 0x00, 0x00));
  colours.setColor(QPalette::WindowText, QColor(0xff, 0xff, 0xff));
  colours.setColor(QPalette::Button, QColor(0x00, 0x00, 0x00));
  colours.setColor(QPalette::ButtonText, QColor(0x01, 0xdf, 0x01));
  setPalette(colours);
  setAutoFillBackground(true);
  setFont(QFont(QStringLiteral("Courier"), kFontSize));
  resize(kWidth, kHeight);

  pages_ = new QStackedWidget(this);
  pages_->setAccessibleName(QStringLiteral("Vault"));
  create_page_ = make_create_page();
  unlock_page_ = make_unlock_page();
  list_page_ = make_list_page();
  editor_page_ = make_editor_page();
  password_page_ = make_password_page();
  for (QWidget* page : {create_page_, unlock_page_, list_page_, editor_page_, password_page_}) {
    pages_->addWidget(page);
  }
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pages_);

  clipboard_timer_ = new QTimer(this);
  clipboard_timer_->setSingleShot(true);
  clipboard_timer_->setInterval(clipboard_lifetime());
  connect(clipboard_timer_, &QTimer::timeout, this, [this] { forget_clipboard(); });

  idle_timer_ = new QTimer(this);
  idle_timer_->setSingleShot(true);
  idle_timer_->setInterval(idle_lock_after());
  connect(idle_timer_, &QTimer::timeout, this, [this] {
    if (worker_ != nullptr) {
      idle_timer_->start();  // a change in progress ends first
    } else {
      lock();
    }
  });

  // A save renames a new file over the vault: the folder changes, and often
  // several times in a row, so changes are taken together.
  disk_timer_ = new QTimer(this);
  disk_timer_->setSingleShot(true);
  disk_timer_->setInterval(100);
  connect(disk_timer_, &QTimer::timeout, this, [this] { follow_disk(); });
  watcher_ = new QFileSystemWatcher(this);
  connect(watcher_, &QFileSystemWatcher::directoryChanged, disk_timer_,
          qOverload<>(&QTimer::start));
  connect(watcher_, &QFileSystemWatcher::fileChanged, disk_timer_, qOverload<>(&QTimer::start));

  connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { forget_clipboard(); });
  qApp->installEventFilter(this);
}

VaultWindow::~VaultWindow() {
  if (worker_ != nullptr) {
    worker_->wait();
  }
  forget_clipboard();
}

QWidget* VaultWindow::make_create_page() {
  auto* page = new QWidget(this);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(headline("Make your vault", page));
  auto* form = new QFormLayout;
  layout->addLayout(form);
  create_first_ = add_field(form, "&Master password:", true);
  create_second_ = add_field(form, "&Repeat it:", true);
  auto* note = new QLabel(QString::fromLatin1(kNoRecovery), page);
  note->setWordWrap(true);
  layout->addWidget(note);
  create_message_ = message_line(page);
  layout->addWidget(create_message_);
  auto* row = new QHBoxLayout;
  layout->addLayout(row);
  row->addStretch(1);
  add_button(row, "Create", {}, [this] { create_vault(); });
  layout->addStretch(1);
  connect(create_first_, &QLineEdit::returnPressed, create_second_,
          qOverload<>(&QWidget::setFocus));
  connect(create_second_, &QLineEdit::returnPressed, this, [this] { create_vault(); });
  return page;
}

QWidget* VaultWindow::make_unlock_page() {
  auto* page = new QWidget(this);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(headline("The vault is locked", page));
  auto* form = new QFormLayout;
  layout->addLayout(form);
  master_ = add_field(form, "&Master password:", true);
  unlock_message_ = message_line(page);
  layout->addWidget(unlock_message_);
  auto* row = new QHBoxLayout;
  layout->addLayout(row);
  row->addStretch(1);
  add_button(row, "Unlock", {}, [this] { unlock(); });
  layout->addStretch(1);
  connect(master_, &QLineEdit::returnPressed, this, [this] { unlock(); });
  return page;
}

QWidget* VaultWindow::make_list_page() {
  auto* page = new QWidget(this);
  auto* layout = new QHBoxLayout(page);
  auto* left = new QVBoxLayout;
  layout->addLayout(left, 1);

  auto* form = new QFormLayout;
  left->addLayout(form);
  filter_ = add_field(form, "&Filter:", false);
  filter_->setPlaceholderText(QStringLiteral("title, user name, URL or notes"));
  filter_->installEventFilter(this);
  auto* find = new QShortcut(QKeySequence::Find, page);
  find->setContext(Qt::WidgetWithChildrenShortcut);
  connect(find, &QShortcut::activated, filter_, [this] {
    filter_->setFocus(Qt::ShortcutFocusReason);
    filter_->selectAll();
  });

  entries_ = new EntryTable(this);
  table_ = new QTableView(page);
  table_->setAccessibleName(QStringLiteral("Entries"));
  table_->setModel(entries_);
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
  list_message_ = message_line(page);
  left->addWidget(list_message_);

  connect(filter_, &QLineEdit::textChanged, this, [this](const QString& text) {
    const std::string id = selected() != nullptr ? selected()->id : std::string();
    entries_->set_filter(text.toStdString());
    show_list(id);
  });
  connect(filter_, &QLineEdit::returnPressed, this, [this] { edit_entry(); });
  connect(table_, &QTableView::doubleClicked, this, [this] { edit_entry(); });
  for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
    auto* enter = new QShortcut(QKeySequence(key), table_);
    enter->setContext(Qt::WidgetShortcut);
    connect(enter, &QShortcut::activated, this, [this] { edit_entry(); });
  }

  auto* actions = new QVBoxLayout;
  layout->addLayout(actions);
  add_button(actions, "Add", QKeySequence(Qt::CTRL | Qt::Key_N), [this] { add_entry(); });
  add_button(actions, "Edit", QKeySequence(Qt::CTRL | Qt::Key_E), [this] { edit_entry(); });
  add_button(actions, "Delete", QKeySequence(QKeySequence::Delete), [this] { delete_entry(); });
  add_button(actions, "Copy user name", QKeySequence(Qt::CTRL | Qt::Key_B),
             [this] { copy_field(&storage::Entry::username); });
  add_button(actions, "Copy password", QKeySequence(QKeySequence::Copy),
             [this] { copy_field(&storage::Entry::password); });
  add_button(actions, "Lock", QKeySequence(Qt::CTRL | Qt::Key_L), [this] { lock(); });
  add_button(actions, "Change master password", QKeySequence(Qt::CTRL | Qt::Key_M), [this] {
    pages_->setCurrentWidget(password_page_);
    new_first_->setFocus();
  });
  add_button(actions, "Import CSV...", QKeySequence(Qt::CTRL | Qt::Key_I),
             [this] { import_csv(); });
  add_button(actions, "Export CSV...", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E),
             [this] { export_csv(); });
  actions->addStretch(1);
  return page;
}

QWidget* VaultWindow::make_editor_page() {
  auto* page = new QWidget(this);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(headline("Entry", page));
  auto* form = new QFormLayout;
  layout->addLayout(form, 1);  // the notes share the height with the earlier versions
  title_ = add_field(form, "&Title:", false);
  username_ = add_field(form, "&User name:", false);

  password_ = new QLineEdit(page);
  password_->setAccessibleName(QStringLiteral("Password"));
  password_->setEchoMode(QLineEdit::Password);
  auto* password_row = new QHBoxLayout;
  password_row->addWidget(password_, 1);
  show_password_ = new QPushButton(QStringLiteral("&Show"), page);
  show_password_->setAccessibleName(QStringLiteral("Show password"));
  show_password_->setCheckable(true);
  connect(show_password_, &QPushButton::toggled, password_, [this](bool shown) {
    password_->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
  });
  password_row->addWidget(show_password_);
  auto* generate = new QPushButton(QStringLiteral("&Generate"), page);
  generate->setAccessibleName(QStringLiteral("Generate"));
  generate->setAccessibleDescription(QStringLiteral("Fills in a new quick password"));
  connect(generate, &QPushButton::clicked, this, [this] {
    guarded("Generate", [this] {
      const storage::Secret made(generator::quick_password());
      password_->setText(text_of(made.text()));
      password_->setModified(true);  // as if typed: not saved yet
    });
  });
  password_row->addWidget(generate);
  auto* password_caption = new QLabel(QStringLiteral("&Password:"), page);
  password_caption->setBuddy(password_);
  form->addRow(password_caption, password_row);

  url_ = add_field(form, "U&RL:", false);
  notes_ = new QPlainTextEdit(page);
  notes_->setAccessibleName(QStringLiteral("Notes"));
  notes_->setTabChangesFocus(true);
  auto* notes_caption = new QLabel(QStringLiteral("N&otes:"), page);
  notes_caption->setBuddy(notes_);
  form->addRow(notes_caption, notes_);

  // The entry's earlier versions, and what can be done with the one selected,
  // beside them as on the list.
  history_ = new QTableWidget(0, kHistoryColumns, page);
  history_->setAccessibleName(QStringLiteral("Earlier versions"));
  history_->setHorizontalHeaderLabels(
      {QStringLiteral("Version"), QStringLiteral("Saved"), QStringLiteral("Differs in")});
  history_->horizontalHeaderItem(2)->setToolTip(
      QStringLiteral("The texts in which the version differs from the next newer one"));
  history_->setSelectionBehavior(QAbstractItemView::SelectRows);
  history_->setSelectionMode(QAbstractItemView::SingleSelection);
  history_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  history_->setTabKeyNavigation(false);
  history_->setWordWrap(false);
  history_->verticalHeader()->hide();
  history_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  history_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  history_->horizontalHeader()->setStretchLastSection(true);
  // Room for a few versions at least, whatever the notes take.
  constexpr int kVersionsShown = 4;
  history_->setMinimumHeight(history_->horizontalHeader()->sizeHint().height() +
                             kVersionsShown * history_->verticalHeader()->defaultSectionSize() +
                             2 * history_->frameWidth());
  auto* history_caption = new QLabel(QStringLiteral("Earlier &versions:"), page);
  history_caption->setBuddy(history_);
  layout->addWidget(history_caption);
  auto* history_row = new QHBoxLayout;
  layout->addLayout(history_row, 1);
  history_row->addWidget(history_, 1);
  auto* history_actions = new QVBoxLayout;
  history_row->addLayout(history_actions);
  add_button(history_actions, "Restore", QKeySequence(Qt::CTRL | Qt::Key_R),
             [this] { restore_version(); });
  // In the table, Ctrl+C copies the selected version's password as it copies
  // the selected entry's on the list; in the fields it copies selected text.
  QPushButton* copy =
      add_button(history_actions, "Copy password", {}, [this] { copy_earlier_password(); });
  const QKeySequence copy_keys(QKeySequence::Copy);
  const QString copy_shown = copy_keys.toString(QKeySequence::NativeText);
  copy->setToolTip(copy_shown + QStringLiteral(" in the earlier versions"));
  copy->setAccessibleDescription(QStringLiteral("Shortcut: ") + copy_shown +
                                 QStringLiteral(" in the earlier versions"));
  auto* copy_shortcut = new QShortcut(copy_keys, history_);
  copy_shortcut->setContext(Qt::WidgetShortcut);
  connect(copy_shortcut, &QShortcut::activated, this, [this] { copy_earlier_password(); });
  history_actions->addStretch(1);

  editor_message_ = message_line(page);
  layout->addWidget(editor_message_);
  auto* row = new QHBoxLayout;
  layout->addLayout(row);
  row->addStretch(1);
  add_button(row, "Save", QKeySequence(Qt::CTRL | Qt::Key_S), [this] { save_entry(); });
  add_button(row, "Cancel", QKeySequence(Qt::Key_Escape), [this] {
    clear_editor();
    show_list();
  });
  for (QLineEdit* field : {title_, username_, password_, url_}) {
    connect(field, &QLineEdit::returnPressed, this, [this] { save_entry(); });
  }
  return page;
}

QWidget* VaultWindow::make_password_page() {
  auto* page = new QWidget(this);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(headline("Change the master password", page));
  auto* form = new QFormLayout;
  layout->addLayout(form);
  new_first_ = add_field(form, "&New master password:", true);
  new_second_ = add_field(form, "&Repeat it:", true);
  auto* note = new QLabel(QString::fromLatin1(kNoRecovery), page);
  note->setWordWrap(true);
  layout->addWidget(note);
  password_message_ = message_line(page);
  layout->addWidget(password_message_);
  auto* row = new QHBoxLayout;
  layout->addLayout(row);
  row->addStretch(1);
  add_button(row, "Change", {}, [this] { change_master_password(); });
  add_button(row, "Cancel", QKeySequence(Qt::Key_Escape), [this] {
    clear_secret(new_first_);
    clear_secret(new_second_);
    password_message_->clear();
    show_list();
  });
  layout->addStretch(1);
  connect(new_first_, &QLineEdit::returnPressed, new_second_, qOverload<>(&QWidget::setFocus));
  connect(new_second_, &QLineEdit::returnPressed, this, [this] { change_master_password(); });
  return page;
}

bool VaultWindow::guarded(const char* what, const std::function<void()>& action) {
  return run_guarded(what, action, std::cerr, desktop_);
}

void VaultWindow::run_slow(QLabel* message, const QString& note, std::function<void()> job,
                           std::function<void(std::exception_ptr)> done) {
  message->setText(note);
  pages_->setEnabled(false);
  setCursor(Qt::BusyCursor);
  auto error = std::make_shared<std::exception_ptr>();
  worker_ = QThread::create([job = std::move(job), error] {
    try {
      job();
    } catch (...) {
      *error = std::current_exception();
    }
  });
  connect(worker_, &QThread::finished, this, [this, message, error, done = std::move(done)] {
    worker_->deleteLater();
    worker_ = nullptr;
    unsetCursor();
    pages_->setEnabled(true);
    message->clear();
    done(*error);
  });
  worker_->start();
}

void VaultWindow::present() {
  if (!vault_ && worker_ == nullptr) {
    show_locked_form();
  }
  show();
  raise();
  activateWindow();
}

void VaultWindow::show_locked_form() {
  path_ = storage::default_vault_path();
  watch_vault_folder();
  std::error_code error;
  const bool exists = std::filesystem::exists(path_, error);
  pages_->setCurrentWidget(exists ? unlock_page_ : create_page_);
  (exists ? master_ : create_first_)->setFocus();
}

void VaultWindow::watch_vault_folder() {
  const QString folder = QString::fromStdString(path_.parent_path().string());
  const QString file = QString::fromStdString(path_.string());
  for (const QString& path : {folder, file}) {
    if (!watcher_->files().contains(path) && !watcher_->directories().contains(path) &&
        QFile::exists(path)) {
      watcher_->addPath(path);
    }
  }
}

void VaultWindow::create_vault() {
  const std::string problem =
      vault_edits::new_password_problem(typed(create_first_), typed(create_second_));
  if (!problem.empty()) {
    create_message_->setText(text_of(problem));
    clear_secret(create_first_);
    clear_secret(create_second_);
    create_first_->setFocus();
    return;
  }
  auto password = std::make_shared<storage::Secret>(typed(create_first_));
  clear_secret(create_first_);
  clear_secret(create_second_);
  auto vault = std::make_shared<std::optional<storage::Vault>>();
  run_slow(
      create_message_, QStringLiteral("Making the vault: this takes a moment..."),
      [path = path_, password, vault] { vault->emplace(storage::create(path, password->text())); },
      [this, vault](std::exception_ptr error) {
        if (guarded("Create", [&] {
              if (error) {
                std::rethrow_exception(error);
              }
            })) {
          opened(*vault);
        } else {
          show_locked_form();
        }
      });
}

void VaultWindow::unlock() {
  if (master_->text().isEmpty()) {
    unlock_message_->setText(QStringLiteral("Type the master password."));
    return;
  }
  auto password = std::make_shared<storage::Secret>(typed(master_));
  clear_secret(master_);
  auto vault = std::make_shared<std::optional<storage::Vault>>();
  auto copies = std::make_shared<std::vector<storage::CopyResult>>();
  run_slow(
      unlock_message_, QStringLiteral("Unlocking: this takes a moment..."),
      [path = path_, password, vault, copies] {
        vault->emplace(storage::unlock(path, password->text()));
        // What sync tools left beside the vault when two devices changed it
        // apart: merged now, while the master password is at hand.
        *copies = storage::merge_conflict_copies(**vault, password->text());
      },
      [this, vault, copies](std::exception_ptr error) {
        master_->setFocus();
        if (error) {
          // A mistyped password is no failure: the form says so and waits.
          try {
            std::rethrow_exception(error);
          } catch (const storage::WrongPasswordError&) {
            unlock_message_->setText(
                QStringLiteral("Wrong master password (or the vault file was changed)."));
            return;
          } catch (...) {
            guarded("Unlock", [&] { std::rethrow_exception(error); });
            return;
          }
        }
        opened(*vault);
        if (vault_) {
          list_message_->setText(text_of(vault_edits::copies_note(*copies)));
        }
      });
}

void VaultWindow::opened(std::optional<storage::Vault>& vault) {
  if (!isVisible()) {
    return;  // closed meanwhile: closing locks
  }
  vault_ = std::exchange(vault, std::nullopt);
  unlock_message_->clear();
  create_message_->clear();
  list_message_->clear();
  watch_vault_folder();
  entries_->show_entries(&vault_->entries());
  idle_timer_->start();
  show_list();
  filter_->setFocus();
}

void VaultWindow::lock() {
  forget_clipboard();
  idle_timer_->stop();
  filter_->clear();
  entries_->show_entries(nullptr);
  vault_.reset();
  clear_editor();
  clear_secret(new_first_);
  clear_secret(new_second_);
  password_message_->clear();
  list_message_->clear();
  guarded("Lock", [this] { show_locked_form(); });
}

void VaultWindow::follow_disk() {
  watch_vault_folder();
  if (worker_ != nullptr) {
    return;  // a change of our own is being written
  }
  if (!vault_) {
    if (pages_->currentWidget() == create_page_) {
      guarded("Read the vault", [this] { show_locked_form(); });
    }
    return;
  }
  storage::Refreshed refreshed = storage::Refreshed::unchanged;
  if (!guarded("Read the vault", [&] { refreshed = storage::refresh(*vault_); })) {
    return;
  }
  if (refreshed == storage::Refreshed::password_changed) {
    lock();
    unlock_message_->setText(
        QStringLiteral("The master password was changed elsewhere: unlock with the new one."));
  } else if (refreshed == storage::Refreshed::reloaded) {
    const storage::Entry* current = selected();
    const std::string id = current != nullptr ? current->id : std::string();
    entries_->show_entries(&vault_->entries());
    if (pages_->currentWidget() == list_page_) {
      show_list(id);
    }
  }
}

void VaultWindow::show_list(const std::string& select_id) {
  if (!vault_) {
    return;  // locked meanwhile, while a box waited for the user
  }
  pages_->setCurrentWidget(list_page_);
  int row = select_id.empty() ? -1 : entries_->row_of(select_id);
  if (row < 0 && entries_->rowCount() > 0) {
    row = 0;
  }
  if (row >= 0) {
    table_->selectRow(row);
    table_->scrollTo(entries_->index(row, 0));
  }
}

const storage::Entry* VaultWindow::selected() const {
  const QModelIndexList rows = table_->selectionModel()->selectedRows();
  return rows.isEmpty() ? nullptr : entries_->entry_at(rows.first().row());
}

void VaultWindow::add_entry() { open_editor(nullptr); }

void VaultWindow::edit_entry() {
  if (const storage::Entry* entry = selected()) {
    open_editor(entry);
  } else {
    list_message_->setText(QStringLiteral("Select an entry first."));
  }
}

void VaultWindow::delete_entry() {
  const storage::Entry* entry = selected();
  if (entry == nullptr) {
    list_message_->setText(QStringLiteral("Select an entry first."));
    return;
  }
  const std::string id = entry->id;
  const std::string title(entry->title);
  QMessageBox ask(
      QMessageBox::Question, QStringLiteral("Delete entry"),
      QStringLiteral("Delete the entry \"%1\"? This can't be undone.").arg(text_of(title)),
      QMessageBox::Yes | QMessageBox::No, this);
  ask.setDefaultButton(QMessageBox::No);
  ask.setTextFormat(Qt::PlainText);
  if (ask.exec() != QMessageBox::Yes || !vault_) {
    return;
  }
  if (guarded("Delete", [&] {
        storage::change(*vault_, [&](storage::Document& document, std::int64_t now) {
          if (storage::find_id(document.entries, id) == nullptr) {
            // Deleted elsewhere meanwhile: said as the core names entries.
            std::string reason = "the entry ";
            reason += storage::quote_title(title);
            reason += " is no longer in the vault";
            throw storage::EntryError("VaultWindow::delete_entry", reason);
          }
          storage::remove(document, id, now);
          return true;
        });
      })) {
    entries_->show_entries(&vault_->entries());
    list_message_->setText(QStringLiteral("Deleted \"%1\".").arg(text_of(title)));
  } else {
    follow_disk();
  }
  show_list();
}

void VaultWindow::copy_field(storage::SecretText storage::Version::*field) {
  const storage::Entry* entry = selected();
  if (entry == nullptr) {
    list_message_->setText(QStringLiteral("Select an entry first."));
    return;
  }
  copy_secret(entry->*field, list_message_,
              QStringLiteral("the %1 of \"%2\"")
                  .arg(field == &storage::Version::password ? QStringLiteral("password")
                                                            : QStringLiteral("user name"),
                       text_of(entry->title)));
}

void VaultWindow::copy_secret(const storage::SecretText& text, QLabel* message,
                              const QString& what) {
  if (guarded("Copy", [&] { desktop_.put_secret_on_clipboard(PlainCopy(text).text()); })) {
    copied_ = storage::Secret(text);
    clipboard_timer_->start();
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(clipboard_lifetime()).count();
    message->setText(QStringLiteral("Copied %1; the clipboard is cleared in %2 seconds.")
                         .arg(what, QString::number(seconds)));
  }
}

void VaultWindow::forget_clipboard() {
  clipboard_timer_->stop();
  if (!copied_.text().empty()) {
    desktop_.clear_clipboard_holding(PlainCopy(copied_.text()).text());
  }
  copied_ = storage::Secret();
}

void VaultWindow::change_master_password() {
  const std::string problem =
      vault_edits::new_password_problem(typed(new_first_), typed(new_second_));
  clear_secret(new_second_);
  if (!problem.empty()) {
    clear_secret(new_first_);
    password_message_->setText(text_of(problem));
    new_first_->setFocus();
    return;
  }
  auto password = std::make_shared<storage::Secret>(typed(new_first_));
  clear_secret(new_first_);
  storage::Vault* vault = &*vault_;
  run_slow(
      password_message_, QStringLiteral("Changing the master password: this takes a moment..."),
      [vault, password] { storage::change_password(*vault, password->text()); },
      [this](std::exception_ptr error) {
        const bool changed = guarded("Change master password", [&] {
          if (error) {
            std::rethrow_exception(error);
          }
        });
        if (!isVisible()) {
          lock();
          return;
        }
        if (changed) {
          entries_->show_entries(&vault_->entries());
          show_list();
          list_message_->setText(QStringLiteral("The master password was changed."));
        } else {
          show_list();
          follow_disk();
        }
      });
}

void VaultWindow::import_csv() {
  const QString path =
      QFileDialog::getOpenFileName(this, QStringLiteral("Import CSV"), QString(),
                                   QStringLiteral("CSV files (*.csv);;All files (*)"));
  if (path.isEmpty() || !vault_) {
    return;
  }
  std::size_t imported = 0;
  std::size_t renamed = 0;
  std::vector<std::string> unmapped;
  if (guarded("Import CSV", [&] {
        storage::Secret text;
        text.text() = storage::files::read_whole(path_of(path), storage::kMaxVaultFileSize,
                                                 "VaultWindow::import_csv");
        storage::change(*vault_, [&](storage::Document& document, std::int64_t now) {
          storage::CsvEntries incoming = storage::from_csv(text.text(), now);
          unmapped = std::move(incoming.unmapped);
          const storage::Added added = storage::add_all(document, std::move(incoming.entries), now);
          imported = added.count;
          renamed = added.renamed.size();
          return added.count > 0;
        });
      })) {
    entries_->show_entries(&vault_->entries());
    show_list();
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
    list_message_->setText(note);
  } else {
    follow_disk();
  }
}

void VaultWindow::export_csv() {
  QMessageBox warn(QMessageBox::Warning, QStringLiteral("Export CSV"),
                   QStringLiteral("The CSV file holds every password of the vault in the clear: "
                                  "anyone who can read the file can read them all. Export anyway?"),
                   QMessageBox::Yes | QMessageBox::Cancel, this);
  warn.setDefaultButton(QMessageBox::Cancel);
  if (warn.exec() != QMessageBox::Yes || !vault_) {
    return;
  }
  const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export CSV"), QString(),
                                                    QStringLiteral("CSV files (*.csv)"));
  if (path.isEmpty() || !vault_) {
    return;
  }
  if (guarded("Export CSV", [&] {
        storage::Secret text;
        text.text() = storage::to_csv(vault_->entries());
        // The dialog asked before an existing file is replaced.
        storage::files::replace(path_of(path), text.text(), storage::files::Backup::none,
                                "VaultWindow::export_csv");
      })) {
    list_message_->setText(
        QStringLiteral("Exported %1 entries to %2.").arg(vault_->entries().size()).arg(path));
  }
}

void VaultWindow::open_editor(const storage::Entry* entry) {
  clear_editor();
  if (entry != nullptr) {
    edited_ = *entry;
    title_->setText(text_of(entry->title));
    username_->setText(text_of(entry->username));
    password_->setText(text_of(entry->password));
    url_->setText(text_of(entry->url));
    notes_->setPlainText(text_of(entry->notes));
    show_history(*entry);
  }
  // What the user changes from here on is not saved: a restore would replace it.
  for (QLineEdit* field : {title_, username_, password_, url_}) {
    field->setModified(false);
  }
  notes_->document()->setModified(false);
  list_message_->clear();
  pages_->setCurrentWidget(editor_page_);
  title_->setFocus();
}

void VaultWindow::save_entry() {
  if (!vault_) {
    return;
  }
  storage::Version texts;
  texts.title = secret_of(title_->text());
  texts.username = secret_of(username_->text());
  texts.password = secret_of(password_->text());
  texts.url = secret_of(url_->text());
  texts.notes = secret_of(notes_->toPlainText());
  const std::string problem = vault_edits::entry_problem(vault_->entries(), edited_.id, texts);
  if (!problem.empty()) {
    editor_message_->setText(text_of(problem));
    title_->setFocus();
    return;
  }
  vault_edits::Saved saved;
  if (guarded("Save", [&] {
        storage::change(*vault_, [&](storage::Document& document, std::int64_t now) {
          saved = vault_edits::put(document, edited_.id, texts, now);
          return saved.changed;
        });
      })) {
    clear_editor();
    entries_->show_entries(&vault_->entries());
    show_list(saved.id);
    table_->setFocus();
  } else {
    follow_disk();
  }
}

void VaultWindow::clear_editor() {
  edited_ = storage::Entry();
  history_->setRowCount(0);
  title_->clear();
  username_->clear();
  show_password_->setChecked(false);
  clear_secret(password_);
  url_->clear();
  notes_->clear();
  editor_message_->clear();
}

bool VaultWindow::typed_unsaved() const {
  return title_->isModified() || username_->isModified() || password_->isModified() ||
         url_->isModified() || notes_->document()->isModified();
}

void VaultWindow::show_history(const storage::Entry& entry) {
  history_->clearSelection();
  history_->setRowCount(0);
  for (const vault_edits::PastVersion& version : vault_edits::past_versions(entry)) {
    const int row = history_->rowCount();
    history_->insertRow(row);
    const std::array<QString, kHistoryColumns> cells = {
        QString::number(version.number), local_time(version.modified), text_of(version.differs)};
    for (int column = 0; column < kHistoryColumns; ++column) {
      auto* item = new QTableWidgetItem(cells[column]);
      item->setToolTip(cells[column]);
      history_->setItem(row, column, item);
    }
  }
}

std::size_t VaultWindow::chosen_version() {
  const QModelIndexList rows = history_->selectionModel()->selectedRows();
  if (rows.isEmpty() || static_cast<std::size_t>(rows.first().row()) >= edited_.history.size()) {
    editor_message_->setText(QStringLiteral("Select an earlier version first."));
    return 0;
  }
  return static_cast<std::size_t>(rows.first().row()) + 1;
}

void VaultWindow::restore_version() {
  if (!vault_) {
    return;
  }
  const std::size_t number = chosen_version();
  if (number == 0) {
    return;
  }
  if (typed_unsaved()) {
    editor_message_->setText(
        QStringLiteral("Save or cancel what you typed first: restoring replaces the texts."));
    return;
  }
  // Checked against the vault as change() reads it again: another program may
  // have changed the entry since it was shown.
  std::string problem;
  bool changed = false;
  if (!guarded("Restore", [&] {
        storage::change(*vault_, [&](storage::Document& document, std::int64_t now) {
          problem = vault_edits::restore_problem(document.entries, edited_, number);
          if (!problem.empty()) {
            return false;
          }
          changed = vault_edits::restore(document, edited_, number, now);
          return changed;
        });
      })) {
    follow_disk();
    return;
  }
  if (!problem.empty()) {
    editor_message_->setText(text_of(problem));
    follow_disk();
    return;
  }
  const QString saved = local_time(edited_.history[number - 1].modified);
  entries_->show_entries(&vault_->entries());
  const storage::Entry* entry = storage::find_id(vault_->entries(), edited_.id);
  if (entry == nullptr) {
    return;  // restore_problem() has just found it
  }
  open_editor(entry);
  history_->setFocus();
  editor_message_->setText(
      changed ? QStringLiteral("Restored version %1, saved %2; the texts it replaced are now "
                               "earlier version 1.")
                    .arg(QString::number(number), saved)
              : QStringLiteral("Version %1 holds what the entry holds now: nothing was changed.")
                    .arg(QString::number(number)));
}

void VaultWindow::copy_earlier_password() {
  const std::size_t number = chosen_version();
  if (number == 0) {
    return;
  }
  copy_secret(edited_.history[number - 1].password, editor_message_,
              QStringLiteral("the password of version %1 of \"%2\"")
                  .arg(QString::number(number), text_of(edited_.title)));
}

void VaultWindow::closeEvent(QCloseEvent* event) {
  // A change of the master password in progress uses the vault: it locks
  // once that is done, as the window is hidden then.
  if (vault_ && worker_ == nullptr) {
    lock();
  }
  event->accept();
}

bool VaultWindow::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
      if (vault_ && watched->isWidgetType()) {
        // Input in the window, or in a box or file dialog it opened.
        for (const QWidget* widget = static_cast<QWidget*>(watched); widget != nullptr;
             widget = widget->parentWidget()) {
          if (widget == this) {
            idle_timer_->start();
            break;
          }
        }
      }
      break;
    case QEvent::ShortcutOverride:
      // Ctrl+C in the filter copies the password unless filter text is selected.
      if (watched == filter_ && static_cast<QKeyEvent*>(event) == QKeySequence::Copy &&
          !filter_->hasSelectedText()) {
        return true;
      }
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace vorlask::app
