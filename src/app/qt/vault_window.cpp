/*
 * Keeps one vault window per owner: seven pages in a stack, one shown at a time, around a single
 * session that holds the entries and does the work. The pages emit signals, the lambdas connected
 * here turn them into session calls, and the session's own signals, such as opened or locked,
 * choose the page that comes next. The session is made before the pages that take a reference to
 * it and deleted before them. An event filter on the whole application tells the session when the
 * user is active.
 */
#include "app/qt/vault_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>

#include "app/qt/entry_editor.h"
#include "app/qt/entry_list.h"
#include "app/qt/health_view.h"
#include "app/qt/trash_view.h"
#include "app/qt/vault_forms.h"
#include "app/qt/vault_session.h"
#include "app/qt/vault_widgets.h"
#include "common/action.h"
#include "common/error.h"
#include "storage/errors.h"

namespace vorlask::app {

void open_vault_window(QWidget* owner) {
  auto* window = owner->findChild<VaultWindow*>(QString(), Qt::FindDirectChildrenOnly);
  // Closing only hides the window, as nothing sets Qt::WA_DeleteOnClose, so a later call finds the
  // same object with its session.
  if (window == nullptr) {
    window = new VaultWindow(owner);
  }
  window->present();
}

VaultWindow::VaultWindow(QWidget* owner) : QWidget(owner, Qt::Window) {
  setWindowTitle(QString::fromLatin1(vault_design::kTitle));
  setAccessibleName(QString::fromLatin1(vault_design::kTitle));
  // The main window alone keeps the program running.
  setAttribute(Qt::WA_QuitOnClose, false);
  setPalette(vault_palette(palette()));
  setAutoFillBackground(true);
  setFont(QFont(QString::fromLatin1(kFontFamily), vault_design::kFontPoints));
  resize(vault_design::kWidth, vault_design::kHeight);

  session_ = new VaultSession(this);
  pages_ = new QStackedWidget(this);
  pages_->setAccessibleName(QStringLiteral("Vault"));
  create_form_ = new NewPasswordForm(vault_design::kCreateForm, this);
  unlock_form_ = new UnlockForm(this);
  list_ = new EntryList(*session_, this);
  editor_ = new EntryEditor(*session_, this);
  password_form_ = new NewPasswordForm(vault_design::kNewPasswordForm, this);
  health_ = new HealthView(*session_, this);
  trash_ = new TrashView(*session_, this);
  for (QWidget* page : std::initializer_list<QWidget*>{create_form_, unlock_form_, list_, editor_,
                                                       password_form_, health_, trash_}) {
    pages_->addWidget(page);
  }
  waiting_ = message_line(this);
  waiting_->hide();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pages_);
  layout->addWidget(waiting_);
  // The session fetches the typed text through this callback when it wants it; a kept draft comes
  // back with vault_opened.
  session_->set_draft_source([this] { return editor_->draft(); });
  wire_forms();
  wire_list();
  // Comes after the resize and the layout, since it reads both the window's size and the least
  // size its pages need.
  place_beside(owner);
  qApp->installEventFilter(this);
}

// A QObject deleted by hand leaves its parent's list of children, so ~QWidget doesn't delete the
// session a second time.
VaultWindow::~VaultWindow() {
  // The session waits for its threads and clears the clipboard, before the
  // pages that show its table go.
  delete session_;
}

void VaultWindow::wire_forms() {
  connect(session_, &VaultSession::state_shown, this, [this](session::State state) {
    // Key derivation holds the whole window; a change only the controls that
    // would start another (the session holds those). The window goes on
    // answering meanwhile.
    pages_->setEnabled(state != session::State::unlocking);
    if (state == session::State::unlocking || state == session::State::busy) {
      setCursor(Qt::BusyCursor);
    } else {
      unsetCursor();
    }
  });
  connect(session_, &VaultSession::waiting_for, this, [this](const QString& text) {
    waiting_->setText(text);
    waiting_->setVisible(!text.isEmpty());
  });
  connect(create_form_, &NewPasswordForm::chosen, this,
          [this](const std::shared_ptr<storage::Secret>& password) {
            create_form_->say_working();
            // The signal carries a shared pointer, so passing it on doesn't copy the secret. The
            // move offers its contents to the session, so a second slot on this signal might find
            // the secret moved from.
            session_->create(std::move(*password), [this](std::exception_ptr error) {
              create_form_->say({});
              // After a failure the form is chosen anew: if a vault file is there by now, the
              // unlock form replaces the make form. That step is guarded too, as looking for the
              // vault can throw.
              if (!session_->guarded("Create", [&] { rethrow_if_failed(error); })) {
                session_->guarded("Create", [this] { show_locked_form(); });
              }
            });
          });
  connect(unlock_form_, &UnlockForm::entered, this,
          [this](const std::shared_ptr<storage::Secret>& password) {
            unlock_form_->say(QString::fromLatin1(vault_design::kUnlocking));
            session_->unlock(std::move(*password), [this](std::exception_ptr error) {
              if (!error) {
                return;  // opened() showed the list
              }
              unlock_form_->say({});
              unlock_form_->start();
              // A mistyped password is no failure: the form says so and waits.
              try {
                // The error isn't null here, so rethrowing it sorts it by type: a wrong password
                // stays on the form, the rest goes to guarded().
                std::rethrow_exception(error);
              } catch (const storage::WrongPasswordError&) {
                unlock_form_->say(QString::fromLatin1(vault_design::kWrongPassword));
              } catch (...) {
                session_->guarded("Unlock", [&] { rethrow_if_failed(error); });
              }
            });
          });
  connect(password_form_, &NewPasswordForm::chosen, this,
          [this](const std::shared_ptr<storage::Secret>& password,
                 const std::shared_ptr<storage::Secret>& current) {
            password_form_->say_working();
            // The signal gives the new password first, the session takes the current one first.
            // Both have the same type, so the compiler wouldn't notice a swap.
            session_->change_password(
                std::move(*current), std::move(*password), [this](std::exception_ptr error) {
                  password_form_->say({});
                  // A mistyped current password is no failure: the form says so.
                  try {
                    // Returns when there is no error, so success leaves the try block and goes on
                    // to the list below; both handlers return before that.
                    rethrow_if_failed(error);
                  } catch (const storage::WrongPasswordError&) {
                    password_form_->say(QString::fromLatin1(vault_design::kWrongCurrentPassword));
                    password_form_->start();
                    return;
                  } catch (...) {
                    session_->guarded("Change master password", [&] { rethrow_if_failed(error); });
                    show_list();
                    return;
                  }
                  show_list();
                  list_->say(QString::fromLatin1(vault_design::kPasswordChanged));
                });
          });
  connect(password_form_, &NewPasswordForm::cancelled, this, [this] { show_list(); });

  connect(session_, &VaultSession::vault_opened, this,
          [this](const QString& note, const std::optional<session::Draft>& draft) {
            unlock_form_->clear();
            create_form_->clear();
            list_->clear();
            list_->say(note);
            if (draft) {
              // The typing a lock kept, where it was.
              pages_->setCurrentWidget(editor_);
              editor_->open_draft(*draft);
              return;
            }
            show_list();
            list_->focus_filter();
          });
  connect(session_, &VaultSession::vault_locked, this, [this](session::LockReason reason) {
    // These five pages can hold texts or passwords from the open vault. The other two, the make
    // and unlock forms, were cleared in vault_opened.
    list_->clear();
    editor_->clear();
    password_form_->clear();
    health_->clear();
    trash_->clear();
    session_->guarded("Lock", [this] { show_locked_form(); });
    if (reason == session::LockReason::password_changed) {
      unlock_form_->say(QString::fromLatin1(vault_design::kChangedElsewhere));
    }
  });
  connect(session_, &VaultSession::merged, this, [this](const QString& note) { list_->say(note); });
  connect(session_, &VaultSession::folder_changed, this, [this] {
    // Only the make form depends on there being no vault. If another program has put one in the
    // folder, the unlock form takes its place.
    if (pages_->currentWidget() == create_form_) {
      session_->guarded("Read the vault", [this] { show_locked_form(); });
    }
  });
}

void VaultWindow::wire_list() {
  connect(list_, &EntryList::edit_requested, this, [this](const std::string& id) {
    list_->say({});
    pages_->setCurrentWidget(editor_);
    // An empty id means there is no existing entry to load, and the editor gets null.
    editor_->open(id.empty() ? nullptr : storage::find_id(session_->entries(), id));
  });
  connect(list_, &EntryList::change_password_requested, this, [this] {
    pages_->setCurrentWidget(password_form_);
    password_form_->start();
  });
  connect(list_, &EntryList::health_requested, this, [this] {
    list_->say({});
    pages_->setCurrentWidget(health_);
    health_->refresh();
  });
  connect(list_, &EntryList::lock_requested, this, [this] { request_lock(); });
  connect(editor_, &EntryEditor::lock_requested, this, [this] { request_lock(); });
  connect(health_, &HealthView::open_requested, this, [this](const std::string& id) {
    // Looked up before the report is cleared: `id` is a reference, and clearing could take away
    // the string it refers to.
    const storage::Entry* entry = storage::find_id(session_->entries(), id);
    health_->clear();
    if (entry == nullptr) {
      show_list();  // deleted meanwhile
      return;
    }
    pages_->setCurrentWidget(editor_);
    editor_->open(entry);
  });
  connect(health_, &HealthView::closed, this, [this] { show_list(); });
  connect(list_, &EntryList::trash_requested, this, [this] {
    list_->say({});
    pages_->setCurrentWidget(trash_);
    trash_->open();
  });
  connect(trash_, &TrashView::restored, this, [this](const std::string& id, const QString& note) {
    show_list(id);
    list_->say(note);
    list_->focus_table();
  });
  connect(trash_, &TrashView::closed, this, [this] { show_list(); });
  connect(editor_, &EntryEditor::closed, this, [this](const std::string& id, const QString& note) {
    show_list(id);
    if (!note.isEmpty()) {
      list_->say(note);
    }
    // With an id, show_list() has just been asked to select that entry, so the keyboard goes to
    // the table.
    if (!id.empty()) {
      list_->focus_table();
    }
  });
}

void VaultWindow::place_beside(const QWidget* owner) {
  const QRect room = owner->screen()->availableGeometry();
  // QRect::right() is the last pixel inside, left + width - 1. On a screen of pixels 0 to 1919, a
  // main window framed from 100 to 899 leaves 1920 - 900 = 1020 on the right and 100 on the left.
  // A window 862 wide with its frame then goes to x = 900.
  const QRect main = owner->frameGeometry();
  // The window manager's frame, as it framed the main window.
  const QSize frame = main.size() - owner->size();
  QSize outside = size() + frame;
  // Narrower where the screen has no room for the whole width beside the
  // main window, as long as the pages still fit.
  const int right_room = room.right() - main.right();
  const int left_room = main.left() - room.left();
  const int widest = std::max(right_room, left_room);
  const int narrowest = minimumSizeHint().width() + frame.width();
  // With 766 pixels as the wider side, an outside width of 862 shrinks to 766 if the pages still
  // fit. Otherwise the size stays and the window overlaps the main one. resize() takes the inside,
  // hence the frame is subtracted.
  if (outside.width() > widest && widest >= narrowest) {
    outside.setWidth(widest);
    resize(widest - frame.width(), height());
  }
  int x = 0;
  if (outside.width() <= right_room) {
    x = main.right() + 1;
  } else if (outside.width() <= left_room) {
    x = main.left() - outside.width();
  } else {
    // No room beside it: against the screen's edge on its roomier side.
    x = right_room >= left_room ? room.right() + 1 - outside.width() : room.left();
  }
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp
  // forbids, when the window is taller than the screen. On rows 0 to 1079 a window 580 high gets y
  // = 500 at most.
  const int y = std::clamp(main.top(), room.top(),
                           std::max(room.top(), room.bottom() + 1 - outside.height()));
  // A window wider than the screen would start left of it; its left edge is kept visible instead.
  move(std::max(x, room.left()), y);
}

void VaultWindow::present() {
  // In the other states the current page stays, so calling this again doesn't disturb an open
  // editor or work under way.
  if (session_->state() == session::State::locked) {
    show_locked_form();
  }
  show();
  raise();
  activateWindow();
}

void VaultWindow::show_locked_form() {
  // May throw when the vault's place can't be found. The signal handlers wrap this method in
  // guarded(); from present() the exception goes on to the caller of open_vault_window().
  if (!session_->find_vault()) {
    pages_->setCurrentWidget(create_form_);
    create_form_->start();
    return;
  }
  pages_->setCurrentWidget(unlock_form_);
  unlock_form_->name_file(session_->path());
  unlock_form_->start();
  session_->check_vault([this](std::exception_ptr error) {
    if (error) {
      const std::string told = vault_design::unreadable_vault(session_->path(), error);
      session_->guarded_told(
          "Check the vault", [&] { rethrow_if_failed(error); }, told);
    }
  });
}

void VaultWindow::show_list(const std::string& select_id) {
  if (!session_->unlocked()) {
    return;  // locked meanwhile, while a box waited for the user
  }
  pages_->setCurrentWidget(list_);
  list_->show_entry(select_id);
}

bool VaultWindow::may_drop_typing() {
  // Evaluated left to right, so the question box comes up only when the editor is the current page
  // and holds unsaved typing.
  return pages_->currentWidget() != editor_ || !editor_->typed_unsaved() || ask_discard(this);
}

void VaultWindow::request_lock() {
  if (may_drop_typing()) {
    session_->lock();
  }
}

void VaultWindow::closeEvent(QCloseEvent* event) {
  if (session_->unlocked() && !may_drop_typing()) {
    event->ignore();
    return;
  }
  // Work under way, a key derivation among it, ends unseen.
  session_->lock();
  event->accept();
}

bool VaultWindow::is_input_here(QObject* watched, QEvent* event) {
  const QWidget* widget = nullptr;
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
      // Only delivery to a widget counts, as the climb below needs a widget to start from.
      if (watched->isWidgetType()) {
        widget = static_cast<QWidget*>(watched);
      }
      break;
    case QEvent::MouseMove: {
      // Every move reaches the window's QWindow, whatever widget is under the
      // pointer; a move the pointer didn't make (a window shown under it) is
      // no input.
      const QPoint at = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
      if (!watched->isWindowType() || !event->spontaneous() || at == last_pointer_) {
        break;
      }
      // Remembered for moves over any window of the program. If the pointer rests at (500, 300)
      // and a box opens under it, the move sent for the same point is then not taken for input.
      last_pointer_ = at;
      for (const QWidget* top : QApplication::topLevelWidgets()) {
        if (top->windowHandle() == watched) {
          widget = top;
          break;
        }
      }
      break;
    }
    default:
      break;
  }
  // Input in the window, or in a box or file dialog it opened.
  for (; widget != nullptr; widget = widget->parentWidget()) {
    // parentWidget() goes on past a dialog's own window, so the climb from a box opened here
    // arrives at this one. From the main window it leads upwards, away from this child, and the
    // result is false.
    if (widget == this) {
      return true;
    }
  }
  return false;
}

bool VaultWindow::eventFilter(QObject* watched, QEvent* event) {
  if (is_input_here(watched, event)) {
    // Only notes the activity; the base class returns false, so the event still reaches its
    // receiver.
    session_->touch();
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace vorlask::app
