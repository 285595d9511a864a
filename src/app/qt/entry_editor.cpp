/*
 * Builds the form for one vault entry and carries its texts between the widgets and the session.
 * open() or open_draft() fills the fields and sets edited_, the copy that a save or a restore
 * hands over for comparison with the vault. save(), generate() and restore_version() submit
 * requests whose outcomes come back in callbacks, and each callback compares the shown_ it
 * captured with the present one, which clear() raises whenever the content goes away. Unsaved
 * typing is recorded only in Qt's modified flags, so code that fills the fields has to set those
 * flags afterwards.
 */
#include "app/qt/entry_editor.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QTextDocument>
#include <QVBoxLayout>
#include <array>
#include <chrono>
#include <cstdint>
#include <utility>

#include "app/qt/vault_session.h"
#include "app/qt/vault_widgets.h"
#include "session/actions.h"
#include "session/edits.h"
#include "session/timeouts.h"

namespace vorlask::app {
namespace {

constexpr int kHistoryColumns = 3;  // number, time, what differs
// Room for a few versions at least, whatever the notes take.
constexpr int kVersionsShown = 4;

// Starts with no rows. The minimum height is the header's hint, kVersionsShown default rows and
// the frame above and below: with a header of 24, rows of 30 and a frame of 1 it is 24 + 120 + 2 =
// 146 pixels.
QTableWidget* history_table(QWidget* page) {
  auto* history = new QTableWidget(0, kHistoryColumns, page);
  history->setAccessibleName(QStringLiteral("Earlier versions"));
  QStringList headers;
  for (const char* header : vault_design::kVersionColumns) {
    headers << QString::fromLatin1(header);
  }
  history->setHorizontalHeaderLabels(headers);
  // The header item exists only once the labels above are set, so this has to follow them.
  history->horizontalHeaderItem(2)->setToolTip(
      QStringLiteral("The texts in which the version differs from the next newer one"));
  read_only_rows(history);
  share_columns(history, vault_design::kVersionColumnShares);
  history->setMinimumHeight(history->horizontalHeader()->sizeHint().height() +
                            kVersionsShown * history->verticalHeader()->defaultSectionSize() +
                            2 * history->frameWidth());
  return history;
}

}  // namespace

// The session must outlive the editor, which keeps only a reference to it.
EntryEditor::EntryEditor(VaultSession& session, QWidget* parent)
    : QWidget(parent), session_(session) {
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(headline(vault_design::kEntryHeadline, this));
  auto* form = new QFormLayout;
  layout->addLayout(form, 1);  // the notes share the height with the earlier versions
  title_ = add_field(form, vault_design::kTitleCaption, false);
  username_ = add_field(form, vault_design::kUsernameCaption, false);

  password_ = new QLineEdit(this);
  password_->setAccessibleName(QStringLiteral("Password"));
  password_->setEchoMode(QLineEdit::Password);
  auto* password_row = new QHBoxLayout;
  password_row->addWidget(password_, 1);
  show_password_ = new QPushButton(QString::fromLatin1(vault_design::kShow), this);
  show_password_->setAccessibleName(QStringLiteral("Show password"));
  show_password_->setCheckable(true);
  // One button shows or hides both secrets. otp_ is not assigned yet when this connection is made;
  // the lambda reads it through `this` when the button is toggled, after the constructor has set
  // it.
  connect(show_password_, &QPushButton::toggled, this, [this](bool shown) {
    for (QLineEdit* secret : {password_, otp_}) {
      secret->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    }
  });
  password_row->addWidget(show_password_);
  auto* generate = new QPushButton(QString::fromLatin1(vault_design::kGenerate), this);
  generate->setAccessibleName(QStringLiteral("Generate"));
  generate->setAccessibleDescription(QStringLiteral("Fills in a new quick password"));
  // `this->` is needed because the local button of the same name hides the method.
  connect(generate, &QPushButton::clicked, this, [this] { this->generate(); });
  password_row->addWidget(generate);
  auto* password_caption = new QLabel(QString::fromLatin1(vault_design::kPasswordCaption), this);
  password_caption->setBuddy(password_);
  form->addRow(password_caption, password_row);

  url_ = add_field(form, vault_design::kUrlCaption, false);
  otp_ = add_field(form, vault_design::kOtpCaption, true);
  otp_->setAccessibleDescription(QStringLiteral("An otpauth:// address or a base32 secret"));
  notes_ = new QPlainTextEdit(this);
  notes_->setAccessibleName(QStringLiteral("Notes"));
  // Without this, Tab would type a tab character into the notes instead of moving on to the next
  // widget.
  notes_->setTabChangesFocus(true);
  auto* notes_caption = new QLabel(QString::fromLatin1(vault_design::kNotesCaption), this);
  notes_caption->setBuddy(notes_);
  form->addRow(notes_caption, notes_);

  // The entry's earlier versions, and what can be done with the one selected,
  // beside them as on the list.
  history_ = history_table(this);
  auto* history_caption = new QLabel(QString::fromLatin1(vault_design::kVersionsCaption), this);
  history_caption->setBuddy(history_);
  layout->addWidget(history_caption);
  auto* history_row = new QHBoxLayout;
  layout->addLayout(history_row, 1);
  history_row->addWidget(history_, 1);
  auto* history_actions = new QVBoxLayout;
  history_row->addLayout(history_actions);
  session_.hold_while_busy(
      add_button(history_actions, vault_design::kRestore, [this] { restore_version(); }));
  // In the table, Ctrl+C copies the selected version's password as it copies
  // the selected entry's on the list; in the fields it copies selected text.
  QPushButton* copy = add_button(history_actions, vault_design::kCopyEarlierPassword,
                                 [this] { copy_earlier_password(); });
  const QKeySequence copy_keys = key_sequence(vault_design::kCopyPassword.keys);
  const QString copy_shown = copy_keys.toString(QKeySequence::NativeText);
  copy->setToolTip(copy_shown + QStringLiteral(" in the earlier versions"));
  copy->setAccessibleDescription(QStringLiteral("Shortcut: ") + copy_shown +
                                 QStringLiteral(" in the earlier versions"));
  auto* copy_shortcut = new QShortcut(copy_keys, history_);
  copy_shortcut->setContext(Qt::WidgetShortcut);
  connect(copy_shortcut, &QShortcut::activated, this, [this] { copy_earlier_password(); });
  history_actions->addStretch(1);

  message_ = message_line(this);
  layout->addWidget(message_);
  auto* row = new QHBoxLayout;
  layout->addLayout(row);
  row->addStretch(1);
  session_.hold_while_busy(add_button(row, vault_design::kSave, [this] { save(); }));
  add_button(row, vault_design::kCancel, [this] { leave(); });
  // The notes are left out: Return starts a new line there, and QPlainTextEdit has no
  // returnPressed signal.
  for (QLineEdit* field : {title_, username_, password_, url_, otp_}) {
    connect(field, &QLineEdit::returnPressed, this, [this] { save(); });
  }
  // Lock is the list's, but typing in the editor may be what it would drop.
  auto* lock = new QShortcut(key_sequence(vault_design::kLock.keys), this);
  lock->setContext(Qt::WidgetWithChildrenShortcut);
  connect(lock, &QShortcut::activated, this, [this] { emit lock_requested(); });
  connect(&session_, &VaultSession::entries_shown, this, [this] { check_still_current(); });
}

// open() passes a whole Entry, of which only the Version part is read. The modified flags are the
// caller's task: open() marks the texts as saved, open_draft() as unsaved.
void EntryEditor::fill(const storage::Version& texts) {
  title_->setText(text_of(texts.title));
  username_->setText(text_of(texts.username));
  password_->setText(text_of(texts.password));
  url_->setText(text_of(texts.url));
  notes_->setPlainText(text_of(texts.notes));
  otp_->setText(text_of(texts.otp));
}

storage::Version EntryEditor::typed_texts() const {
  storage::Version texts;
  texts.title = secret_of(title_->text());
  texts.username = secret_of(username_->text());
  texts.password = secret_of(password_->text());
  texts.url = secret_of(url_->text());
  texts.notes = secret_of(notes_->toPlainText());
  texts.otp = secret_of(otp_->text());
  return texts;
}

// typed_unsaved() reads these same six flags. A new field has to be added to both, and to fill(),
// typed_texts() and clear(), or its typing could be lost without a question.
void EntryEditor::set_modified(bool modified) {
  for (QLineEdit* field : {title_, username_, password_, url_, otp_}) {
    field->setModified(modified);
  }
  notes_->document()->setModified(modified);
}

// Copies the entry, history included, so the pointer need not outlive the call. It must not point
// at edited_, which clear() empties first. For null, edited_ stays as clear() left it, with the
// empty id that stands for a new entry.
void EntryEditor::open(const storage::Entry* entry) {
  clear();
  if (entry != nullptr) {
    edited_ = *entry;
    fill(*entry);
    show_history(*entry);
  }
  // What the user changes from here on is not saved: a restore would replace it.
  set_modified(false);
  title_->setFocus();
}

void EntryEditor::open_draft(const session::Draft& draft) {
  clear();
  edited_ = draft.seen;
  // The earlier versions, as long as the entry is still the one typed over.
  const storage::Entry* current =
      edited_.id.empty() ? nullptr : storage::find_id(session_.entries(), edited_.id);
  // draft() leaves the history out, so it is taken from the vault again, but only while the entry
  // there is the version that was typed over. Otherwise the table stays empty and there is no
  // earlier version to restore or copy.
  if (current != nullptr && session::same_version(*current, edited_)) {
    edited_.history = current->history;
  }
  fill(draft.texts);
  show_history(edited_);
  set_modified(true);
  title_->setFocus();
  // Has to come before check_still_current(), which adds its note to the text already on the line;
  // set afterwards, this text would replace the note.
  message_->setText(QString::fromLatin1(vault_design::kDraftKept));
  check_still_current();
}

std::optional<session::Draft> EntryEditor::draft() const {
  if (!typed_unsaved()) {
    return std::nullopt;
  }
  session::Draft kept{edited_, typed_texts()};
  // Past versions hold passwords of their own. open_draft() can read them from the vault, so the
  // draft goes without them.
  kept.seen.history.clear();
  return kept;
}

void EntryEditor::leave() {
  if (typed_unsaved() && !ask_discard(this)) {
    return;
  }
  // Cleared before the signal, so that a slot asking typed_unsaved() or draft() finds nothing
  // left.
  clear();
  emit closed({}, {});
}

// Raising shown_ makes outcomes still on their way miss the editor: a save submitted at 4 captured
// 4, Cancel raises the counter to 5, and the callback returns without closing whatever is shown by
// then. Nothing here withdraws the request itself.
void EntryEditor::clear() {
  ++shown_;
  edited_ = storage::Entry();
  history_->setRowCount(0);
  title_->clear();
  username_->clear();
  // If the button was checked, this runs its toggled handler, which puts both secret fields back
  // to hidden echo.
  show_password_->setChecked(false);
  clear_secret(password_);
  url_->clear();
  notes_->clear();
  clear_secret(otp_);
  set_modified(false);
  message_->clear();
}

// Only tells the user. edited_ keeps the version that was shown, so a later save is still compared
// with that one. A new entry, a hidden editor and an entry no longer found in the vault get no
// note.
void EntryEditor::check_still_current() {
  if (edited_.id.empty() || !isVisible()) {
    return;
  }
  const storage::Entry* current = storage::find_id(session_.entries(), edited_.id);
  if (current == nullptr || session::same_version(*current, edited_)) {
    return;
  }
  // Beside what the line says already (a restore refused, say), once.
  const QString note = QString::fromLatin1(vault_design::kEditedElsewhere);
  const QString shown = message_->text();
  if (!shown.contains(note)) {
    message_->setText(shown.isEmpty() ? note : shown + QLatin1Char(' ') + note);
  }
}

void EntryEditor::save() {
  if (!session_.unlocked() || session_.busy()) {
    return;
  }
  // Checked against the vault as the save reads it again: what another
  // program saved meanwhile joins the history, and the user is told.
  session_.submit(session::Save{edited_, typed_texts()},
                  [this, shown = shown_](session::Outcome& outcome) {
                    if (shown != shown_) {
                      return;
                    }
                    // The fields and their modified flags stay as they are, so the user can
                    // correct the text and save again.
                    if (!outcome.problem.empty()) {
                      message_->setText(text_of(outcome.problem));
                      title_->setFocus();
                      return;
                    }
                    QString note;
                    // Both flags are needed: when the save changed nothing itself, the editor
                    // closes without a note.
                    if (outcome.changed_elsewhere && outcome.changed) {
                      note = text_of(vault_design::saved_over_elsewhere(outcome.title));
                    }
                    // By the time the signal goes out edited_ is empty, so the id comes from the
                    // outcome. That also covers a new entry, whose edited_.id was empty from the
                    // start.
                    clear();
                    emit closed(outcome.id, note);
                  });
}

void EntryEditor::generate() {
  session_.submit(session::Generate{}, [this, shown = shown_](session::Outcome& outcome) {
    if (shown == shown_) {
      password_->setText(text_of(outcome.secret.text()));
      // Has to follow setText(), which resets the flag. Without it, leave() would drop the
      // generated password without asking.
      password_->setModified(true);  // as if typed: not saved yet
    }
  });
}

// The flags record edits, not differences: a letter typed and then deleted by hand still counts as
// unsaved.
bool EntryEditor::typed_unsaved() const {
  return title_->isModified() || username_->isModified() || password_->isModified() ||
         url_->isModified() || otp_->isModified() || notes_->document()->isModified();
}

// Rows are matched to edited_.history by position alone, so `entry` has to be edited_ or what was
// just copied into it, and past_versions() has to keep that order.
void EntryEditor::show_history(const storage::Entry& entry) {
  history_->clearSelection();
  history_->setRowCount(0);
  for (const session::PastVersion& version : session::past_versions(entry)) {
    add_row(history_, {QString::number(version.number), local_time(version.modified),
                       text_of(version.differs)});
  }
}

// Row 0 is version 1 and its texts are edited_.history[0], so callers subtract 1 from the number.
// With three versions, rows 0 to 2 give 1 to 3, and 0 is free to mean that none is chosen.
std::size_t EntryEditor::chosen_version() {
  const int row = selected_row(history_);
  if (row < 0 || static_cast<std::size_t>(row) >= edited_.history.size()) {
    message_->setText(QString::fromLatin1(vault_design::kSelectVersionFirst));
    return 0;
  }
  return static_cast<std::size_t>(row) + 1;
}

void EntryEditor::restore_version() {
  if (!session_.unlocked()) {
    return;
  }
  const std::size_t number = chosen_version();
  if (number == 0) {
    return;
  }
  if (typed_unsaved()) {
    message_->setText(QString::fromLatin1(vault_design::kSaveFirst));
    return;
  }
  // Checked against the vault as the restore reads it again: another
  // program may have changed the entry since it was shown.
  const std::string saved = local_time_text(edited_.history[number - 1].modified);
  // `number` and `saved` are captured by value because open() in the callback replaces edited_,
  // and the number would then count in a different history.
  session_.submit(session::Restore{edited_, number}, [this, shown = shown_, number,
                                                      saved](session::Outcome& outcome) {
    if (shown != shown_) {
      return;
    }
    if (!outcome.problem.empty()) {
      message_->setText(text_of(outcome.problem));
      return;
    }
    const storage::Entry* entry = storage::find_id(session_.entries(), outcome.id);
    if (entry == nullptr) {
      return;  // deleted elsewhere since
    }
    // open() runs clear(), which empties the message line, and moves the focus to the title. The
    // focus and the message therefore have to be set after it.
    open(entry);
    history_->setFocus();
    message_->setText(text_of(vault_design::restored(number, saved, outcome.changed)));
  });
}

void EntryEditor::copy_earlier_password() {
  const std::size_t number = chosen_version();
  if (number == 0) {
    return;
  }
  if (session_.copy(edited_.history[number - 1].password)) {
    // The cast drops fractions: a lifetime of 30500 ms would be told as 30 seconds.
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(session::clipboard_lifetime()).count();
    message_->setText(text_of(vault_design::copied_earlier(number, edited_.title, seconds)));
  }
}

}  // namespace vorlask::app
