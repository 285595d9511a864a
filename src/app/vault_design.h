// What both vault windows show: the Qt window on Linux (qt/) and the Win32
// window on Windows (win32/) take their title, size, texts and keys from
// here, so that the vault looks and answers the same on either system.
// Captions mark their access key with "&", as both toolkits do.
#pragma once

#include <cstddef>
#include <exception>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/window_design.h"
#include "common/action.h"

namespace vorlask::app::vault_design {

inline constexpr char kTitle[] = "Password Storage & Management - Vorlask v0.7";

// The window's inside, in pixels at 96 dots per inch, and its font: the
// Courier family of the main window, smaller, for the list's columns.
inline constexpr int kWidth = 860;
inline constexpr int kHeight = 540;
inline constexpr int kFontPoints = 12;

// The colours: white text and green buttons on black, yellow headlines and
// blue messages.
inline constexpr Colour kText{0xFF, 0xFF, 0xFF};
inline constexpr Colour kButtonText{0x01, 0xDF, 0x01};
inline constexpr Colour kHeadline{0xFF, 0xFF, 0x00};
inline constexpr Colour kMessage{0x2E, 0xCC, 0xFA};

// The lines a message line keeps room for, whether it says something or not,
// so that nothing under it moves when it speaks.
inline constexpr int kMessageLines = 2;

// The box that tells that an action of the window failed: the warning sign,
// and the window's name for its title, as the box belongs to it.
inline constexpr FailureBox kFailureBox{kStorage.text, true};

// A key that runs an action wherever the keyboard is on its page: Ctrl (and
// Shift) with a letter, or one of two keys alone.
struct Keys {
  enum class Alone { none, del, escape };
  char letter = 0;  // upper case; with Ctrl
  bool shift = false;
  Alone alone = Alone::none;
};

struct Action {
  const char* text;
  Keys keys;
};

// The list's actions, top down beside the list.
inline constexpr Action kAdd{"Add", {'N'}};
inline constexpr Action kEdit{"Edit", {'E'}};
inline constexpr Action kDelete{"Delete", {0, false, Keys::Alone::del}};
inline constexpr Action kCopyUsername{"Copy user name", {'B'}};
inline constexpr Action kCopyPassword{"Copy password", {'C'}};
inline constexpr Action kCopyCode{"Copy one-time code", {'T'}};
inline constexpr Action kLock{"Lock", {'L'}};
inline constexpr Action kChangePassword{"Change master password", {'M'}};
inline constexpr Action kHealth{"Health report", {'H'}};
inline constexpr Action kTrash{"Trash", {'T', true}};
inline constexpr Action kImport{"Import CSV...", {'I'}};
inline constexpr Action kExport{"Export CSV...", {'E', true}};
// Puts the keyboard in the filter.
inline constexpr Keys kFind{'F'};

// The editor's actions; Copy password copies the selected earlier version's
// with kCopyPassword's keys while the earlier versions have the keyboard.
// Restore brings back the entry selected in the trash too.
inline constexpr Action kRestore{"Restore", {'R'}};
inline constexpr Action kCopyEarlierPassword{"Copy password", {}};
inline constexpr Action kSave{"Save", {'S'}};
inline constexpr Action kCancel{"Cancel", {0, false, Keys::Alone::escape}};

// The password forms.
struct PasswordForm {
  const char* headline;
  const char* first;    // the first field's caption
  const char* button;   // what submits
  bool cancel;          // whether there is a Cancel button (Escape)
  const char* working;  // said while the key is derived
  // The caption of a field for the master password in use, which changing
  // it asks for first; null when making the vault.
  const char* current = nullptr;
};
inline constexpr PasswordForm kCreateForm{"Make your vault", "&Master password:", "Create", false,
                                          "Making the vault: this takes a moment..."};
inline constexpr PasswordForm kNewPasswordForm{
    "Change the master password",
    "&New master password:",
    "Change",
    true,
    "Changing the master password: this takes a moment...",
    "&Current master password:"};
inline constexpr char kRepeat[] = "&Repeat it:";
// Shown where a master password is chosen: nobody, not even this program,
// can open a vault whose master password is lost.
inline constexpr char kNoRecovery[] =
    "The master password can't be recovered: if you forget it, the passwords in the vault are "
    "lost.";
inline constexpr char kPasswordChanged[] = "The master password was changed.";
inline constexpr char kTypeCurrentPassword[] = "Type the current master password.";
inline constexpr char kWrongCurrentPassword[] =
    "That is not the current master password: nothing was changed.";

inline constexpr char kUnlockHeadline[] = "The vault is locked";
// The line that names the vault file the unlock form opens: its path (in
// UTF-8), in at most kPathCharacters characters.
inline constexpr std::size_t kPathCharacters = 70;
std::string vault_file_line(std::string_view vault);
inline constexpr char kMasterPassword[] = "&Master password:";
inline constexpr char kUnlock[] = "Unlock";
inline constexpr char kTypeMasterPassword[] = "Type the master password.";
inline constexpr char kUnlocking[] = "Unlocking: this takes a moment...";
inline constexpr char kWrongPassword[] = "Wrong master password (or the vault file was changed).";
inline constexpr char kChangedElsewhere[] =
    "The master password was changed elsewhere: unlock with the new one.";

// The list.
inline constexpr char kFilter[] = "&Filter:";
inline constexpr char kFilterHint[] = "title, user name, URL or notes";
inline constexpr const char* kColumns[] = {"Title", "User name", "URL"};
// How each table's columns share the room beyond what they need at least
// (see column_widths()); a column of share 0 holds texts of one form, a time,
// and keeps their width.
inline constexpr int kColumnShares[] = {3, 2, 3};
inline constexpr char kSelectFirst[] = "Select an entry first.";
inline constexpr char kNoCode[] = "The entry has no one-time code.";
inline constexpr char kDeleteTitle[] = "Delete entry";
inline constexpr char kExportTitle[] = "Export CSV";
// The name a CSV file is exported to: `chosen`, with ".csv" added when it has
// no extension.
std::filesystem::path export_path(std::filesystem::path chosen);
inline constexpr char kImportTitle[] = "Import CSV";
inline constexpr char kExportWarning[] =
    "The CSV file holds every password of the vault in the clear: anyone who can read the file "
    "can read them all. Export anyway?";

// The editor.
inline constexpr char kEntryHeadline[] = "Entry";
inline constexpr char kTitleCaption[] = "&Title:";
inline constexpr char kUsernameCaption[] = "&User name:";
inline constexpr char kPasswordCaption[] = "&Password:";
inline constexpr char kShow[] = "&Show";
inline constexpr char kGenerate[] = "&Generate";
inline constexpr char kUrlCaption[] = "U&RL:";
inline constexpr char kNotesCaption[] = "N&otes:";
// Takes an otpauth:// URI or a base32 secret, hidden as the password is.
inline constexpr char kOtpCaption[] = "O&ne-time code:";
inline constexpr char kVersionsCaption[] = "Earlier &versions:";
inline constexpr const char* kVersionColumns[] = {"Version", "Saved", "Differs in"};
inline constexpr int kVersionColumnShares[] = {0, 0, 1};
inline constexpr char kSelectVersionFirst[] = "Select an earlier version first.";
inline constexpr char kSaveFirst[] =
    "Save or cancel what you typed first: restoring replaces the texts.";
// Asked before typed texts that were not saved are dropped (Escape, Cancel,
// Lock, closing the window).
inline constexpr char kDiscardTitle[] = "Unsaved changes";
inline constexpr char kDiscardQuestion[] =
    "The entry has changes you typed and did not save. Discard them?";
inline constexpr char kDiscard[] = "&Discard";
inline constexpr char kGoBack[] = "&Go back";
// The editor opened again on what was typed when the vault locked itself.
inline constexpr char kDraftKept[] =
    "The vault locked while you were typing: what you typed was kept (in memory only) and is "
    "back here, not saved yet.";
inline constexpr char kEditedElsewhere[] =
    "This entry was changed elsewhere since you opened it. Save keeps that version among its "
    "earlier versions.";

// The health report: a finding a row; choosing one opens its entry.
inline constexpr char kHealthHeadline[] = "Health report";
inline constexpr const char* kHealthColumns[] = {"Problem", "Entry", "Detail"};
inline constexpr int kHealthColumnShares[] = {2, 3, 3};
inline constexpr Action kOpenFinding{"Open entry", {}};
inline constexpr Action kBack{"Back", {0, false, Keys::Alone::escape}};
inline constexpr char kSelectFindingFirst[] = "Select a finding first.";

// The trash: the entries deleted, the most recently removed first, each until
// it is restored (kRestore, Enter) or deleted for good; Back as above.
inline constexpr char kTrashHeadline[] = "Trash";
inline constexpr const char* kTrashColumns[] = {"Title", "User name", "Removed"};
inline constexpr int kTrashColumnShares[] = {3, 2, 0};
inline constexpr Action kPurge{"Delete for good", {0, false, Keys::Alone::del}};
inline constexpr Action kEmptyTrash{"Empty trash", {}};
inline constexpr char kSelectTrashedFirst[] = "Select an entry in the trash first.";
inline constexpr char kTrashEmpty[] = "The trash is empty.";

// The widths of a table's columns sharing `width`: each gets at least its
// `least` (what its header, or its one form of text, needs), and what is left
// goes to the columns in proportion to their `shares`; together they are
// `width` exactly. When even the least don't fit, each gets its least shrunk
// in proportion. `least` and `shares` have an element per column.
std::vector<int> column_widths(int width, std::span<const int> least, std::span<const int> shares);

// `text` in at most `characters` characters (code points): as it is when it
// fits, else its start and end around "...", as a title or a path is told
// apart by both.
std::string elide_middle(std::string_view text, std::size_t characters);
// What elide_middle() replaces of `text`: `length` bytes from `from` give way
// to `with`; nothing when it fits. For texts kept in wiping strings, which
// are shortened where they are.
struct MiddleCut {
  std::size_t from = 0;
  std::size_t length = 0;
  std::string_view with;
};
MiddleCut middle_cut(std::string_view text, std::size_t characters);

// The sentences of the message lines, with what they name filled in.
std::string delete_question(std::string_view title);
std::string deleted(std::string_view title);
std::string purge_question(std::string_view title);
std::string empty_trash_question(std::size_t count);
std::string undeleted(std::string_view title);
std::string purged(std::string_view title);
std::string emptied(std::size_t count);
// The line under the trash: `note` (what was just done, or "") and how many
// entries the trash holds and for how long.
std::string trash_line(std::string_view note, std::size_t count);
// `what` copied ("the password of \"Mail\""), cleared after `seconds`.
std::string copied(std::string_view what, long long seconds);
std::string copied_field(bool password, std::string_view title, long long seconds);
std::string copied_earlier(std::size_t number, std::string_view title, long long seconds);
std::string copied_code(std::string_view title, long long seconds);
std::string exported(std::size_t count, const std::string& path);
std::string saved_over_elsewhere(std::string_view title);
std::string restored(std::size_t number, std::string_view saved_at, bool changed);
// What slow work waits for, a second into it: `what` is the work's name
// ("Save"), `lock` the lock file another program holds, if that is what it
// waits for (else empty).
std::string waiting(std::string_view what, const std::filesystem::path& lock);
// What the box says of a vault file that can't be read: `reason`, and where
// the vault as it was before its last save is, if anywhere.
std::string unreadable_vault(const std::filesystem::path& vault, std::string_view reason);
// As above, the reason being what `error` (not null) says.
std::string unreadable_vault(const std::filesystem::path& vault, const std::exception_ptr& error);

}  // namespace vorlask::app::vault_design
