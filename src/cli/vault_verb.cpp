/*
 * Declares the `vault` verbs on the command line and carries them out. add_vault() binds the
 * options of the verbs to one shared Request; parsing fills it, and a verb's callback only stores
 * an Action that runs its run_ function later. A typical run_ function unlocks the vault, picks an
 * entry by title or id prefix, and hands a session request to performed(), which turns a refused
 * request into an EntryError. Results go to standard output, while notes and prompts stay off it
 * so that scripts can read it. Secrets are read in a fixed order, the one each verb's help lists,
 * because piped input gives one line for each.
 */
#include <array>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cli/vault_input.h"
#include "cli/vault_platform.h"
#include "cli/vault_text.h"
#include "cli/verbs.h"
#include "common/error.h"
#include "session/actions.h"
#include "session/edits.h"
#include "session/timeouts.h"
#include "storage/durable_files.h"
#include "storage/health.h"
#include "storage/otp.h"
#include "storage/printable.h"
#include "storage/sync.h"
#include "storage/vault.h"

namespace vorlask::cli {
namespace {

using storage::Entries;
using storage::Entry;
using storage::Secret;

// What the command line asked for; the verbs' callbacks fill it.
struct Request {
  std::string vault;  // empty: the default file
  // TITLE of whichever verb runs. Empty means that none was given, and then the entry is picked by
  // `id` alone.
  std::string title;
  std::string id;  // a prefix of an entry's id, to pick among entries of one title
  std::string filter;
  // The file a verb works on besides the vault: the CSV of import, the target of export ("-" for
  // standard output) or the other vault of merge.
  std::string file;
  std::string base;  // the merge driver's three versions
  std::string ours;
  std::string theirs;
  // These four are optional so that edit can tell an option that was not given, which leaves the
  // entry's text as it is, from one that was. add takes an unset user name, address or notes as
  // empty.
  std::optional<std::string> new_title;
  std::optional<std::string> username;
  std::optional<std::string> url;
  std::optional<std::string> notes;
  bool generate = false;
  // One flag with a meaning for each verb: show prints the password alone, edit reads a new one,
  // history adds a column with each version's.
  bool password = false;
  bool otp = false;
  // For clip, whose --username is a flag without a value, unlike the --username of add and edit,
  // which fills `username`.
  bool username_only = false;
  bool ids = false;
  bool purge = false;
  bool empty = false;
  // Signed and unchecked until check_version_number() has compared it with the entry's history;
  // only then may it become a std::size_t.
  std::int64_t number = 0;  // of an earlier version, from 1 (restore)
  std::uint64_t scrypt_n = storage::ScryptParams{}.n;

  // Worked out at each call, after parsing. --vault is taken as UTF-8 through utf8_path(), so that
  // a name beyond ASCII works on Windows too.
  std::filesystem::path path() const {
    return vault.empty() ? storage::default_vault_path() : utf8_path(vault);
  }
};

// Says on standard error, one line each, what became of the sync tools'
// conflict copies beside the vault.
void tell_copies(const std::vector<storage::CopyResult>& results,
                 const std::filesystem::path& vault) {
  for (const storage::CopyResult& result : results) {
    std::cerr << "vorlask-cli: " << storage::told(result, vault) << std::endl;
  }
}

// How unlock() goes about it.
struct Unlocking {
  storage::ScryptParams* params = nullptr;  // gets the vault's parameters
  Secret* password = nullptr;               // gets the master password
  std::filesystem::path except;             // a conflict copy the verb merges by itself
};

// Unlocks the vault, asking for the master password once the file is known
// to be one this program reads, then merges the sync tools' conflict copies
// beside it and says what became of them.
storage::Vault unlock(const std::filesystem::path& path, const Unlocking& how = {}) {
  // symlink_status() looks at a link itself and not at its target, so a link that leads nowhere
  // counts as a file that exists and is left for read_sealed() to report. The error_code form
  // keeps a missing file from throwing, so that the message below is the one shown.
  std::error_code error;
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) {
    throw storage::VaultFileError("vault", "there is no vault at '" + path.string() +
                                               "': make one with vorlask-cli vault init");
  }
  const storage::Sealed sealed = storage::read_sealed(path);
  // Filled before the password is asked for, from the file as it was read here. run_passwd() needs
  // them to seal the vault again at the same cost instead of at the default one.
  if (how.params != nullptr) {
    *how.params = sealed.kdf;
  }
  Secret password = read_secret("Master password: ", "master password");
  // `how.except` goes along so that a conflict copy which run_merge() was told to merge is not
  // merged here first.
  session::Unlocked unlocked = session::unlock_merging(path, password.text(), how.except);
  tell_copies(unlocked.copies, unlocked.vault.path());
  // Handed over only once the vault has opened, and after the last use of the text, as the move
  // takes it out of `password`. When unlocking throws, the caller's Secret is left untouched.
  if (how.password != nullptr) {
    *how.password = std::move(password);
  }
  // The move is spelled out because a member of a local variable, unlike the variable itself, is
  // not moved by a plain return.
  return std::move(unlocked.vault);
}

// A sentence of the session's (a capital first, a full stop last) as a
// clause of this program's one-line messages.
std::string clause(std::string sentence) {
  // "The title is empty." becomes "the title is empty", ready to follow a program name or a place
  // and a colon. Just one full stop is dropped. The text is tested for being empty twice, since
  // "." alone is empty after the first step and has no front() left.
  if (!sentence.empty() && sentence.back() == '.') {
    sentence.pop_back();
  }
  if (!sentence.empty()) {
    // The cast through unsigned char is needed: tolower() is undefined for a negative value, which
    // a byte of UTF-8 beyond ASCII is where char is signed.
    sentence.front() =
        static_cast<char>(std::tolower(static_cast<unsigned char>(sentence.front())));
  }
  return sentence;
}

// Performs `request` on `vault` at the system clock's time. A problem that
// the outcome names is refused as an EntryError in `where`'s terms.
session::Outcome performed(storage::Vault& vault, const session::Request& request,
                           const char* where) {
  // The session reports a refusal as text in the outcome, not as an exception, so a caller that
  // went to session::perform() directly would have to test `problem` itself. Exceptions thrown
  // underneath pass through; run_totp() relies on that for OtpError.
  session::Outcome outcome = session::perform(vault, request, storage::now_seconds());
  if (!outcome.problem.empty()) {
    throw storage::EntryError(where, clause(outcome.problem));
  }
  return outcome;
}

// For edit and restore when the outcome says that nothing changed. This is a note and not a
// failure: the verb returns normally after it.
void tell_unchanged() {
  std::cerr << "vorlask-cli: the entry already holds that: nothing was changed" << std::endl;
}

// Shared by init and passwd, so neither can give a vault an empty master password. The last
// argument of read_secret() asks for the password twice on a terminal, where a slip of the finger
// would otherwise lock the user out.
Secret new_master_password() {
  Secret password = read_secret("New master password: ", "new master password", true);
  if (password.text().empty()) {
    throw Error("vault", "the master password is empty");
  }
  return password;
}

// The entry's password: made, or read (twice on a terminal).
Secret entry_password(const Request& request, storage::Vault& vault) {
  // The vault is needed for Generate alone, which goes through the session like any other request.
  // An empty password that is read is returned as it is, unlike an empty master password: an entry
  // may go without one.
  return request.generate ? std::move(performed(vault, session::Generate{}, "vault").secret)
                          : read_secret("Password of the entry: ", "entry's password", true);
}

// What show says of a stored one-time code, never the code or its secret: a
// code kept as another program wrote it may be one no code can be made from.
std::string otp_state(std::string_view otp) {
  if (otp.empty()) {
    return "none";
  }
  // parse() is called only to see whether it throws; its result is dropped.
  try {
    storage::otp::parse(otp);
  } catch (const storage::OtpError& e) {
    return "kept as it was given, but no code can be made from it: " + e.reason();
  }
  return "yes (vault totp shows it)";
}

// The entry's one-time code as read (after its password); empty for none.
Secret entry_otp() { return read_secret("One-time code: ", "one-time code"); }

// Eight characters are enough to show and to type back: what this prints in the list of trash or
// in an "entries are" message can be given to --id, which matches by prefix. An id shorter than
// that comes back whole.
std::string short_id(const Entry& entry) { return entry.id.substr(0, 8); }

// Of `found`, the entries of the title the request names (all when it
// names none), the one whose id starts with its --id; `where` says where
// they were looked for, such as " in the trash".
const Entry& chosen_among(std::vector<const Entry*> found, const Request& request,
                          std::string_view where = "") {
  // An empty --id is a prefix of every id and so drops nothing, and an empty title is not compared
  // at all. The title must match exactly, which matters for rm --purge and undelete: they pass a
  // list that has not been narrowed by title before.
  std::erase_if(found, [&](const Entry* entry) {
    return !entry->id.starts_with(request.id) ||
           (!request.title.empty() && std::string_view(entry->title) != request.title);
  });
  // Builds the words that both messages below share. With a title and an id the two parts are
  // joined by a space; with one of them alone no space is added. add_verb() refuses a command line
  // with neither, so at least one part is there.
  std::string named = request.title.empty() ? "" : "titled " + storage::quote_title(request.title);
  if (!request.id.empty()) {
    named += (named.empty() ? "" : " ") + ("with an id starting " + storage::printable(request.id));
  }
  named += where;
  if (found.empty()) {
    throw storage::EntryError("vault", "no entry " + named);
  }
  // Several matches are never settled by guessing. The message gives the start of each id, and a
  // longer prefix still tells apart two ids that begin with the same eight characters.
  if (found.size() > 1) {
    std::string ids;
    for (const Entry* entry : found) {
      ids += (ids.empty() ? "" : ", ") + short_id(*entry);
    }
    throw storage::EntryError("vault", std::to_string(found.size()) + " entries are " + named +
                                           " (ids " + ids + "): pick one with --id PREFIX");
  }
  // Refers to the entry inside the vault, not to `found`, which ends with this call. It holds only
  // as long as the vault is alive and unchanged, so callers copy the id or the entry before they
  // change anything.
  return *found.front();
}

// The live entry the request names by its title, its id prefix (--id), or
// both.
const Entry& chosen(const Entries& entries, const Request& request) {
  // Without a title it starts from all live entries, as the empty prefix fits each id, and leaves
  // the narrowing by --id to chosen_among().
  return chosen_among(request.title.empty() ? storage::with_id_prefix(entries, "")
                                            : storage::titled(entries, request.title),
                      request);
}

// The entries in the trash, most recently removed first.
std::vector<const Entry*> trashed(const storage::Document& document) {
  // Collects pointers into `document`, in the order storage::trash() gives. They are good until
  // the document changes. Each record is expected to still hold its entry in `trashed`, which is
  // read here without a test.
  std::vector<const Entry*> found;
  for (const storage::Deletion* record : storage::trash(document)) {
    found.push_back(&*record->trashed);
  }
  return found;
}

// One wording for two cases: run_history() prints it as a note, check_version_number() throws it
// as an error.
std::string no_earlier_versions(const Entry& entry) {
  return storage::quote_title(entry.title) + " has no earlier versions";
}

// Says on standard error that another program holds the vault, once.
void tell_waiting(const std::filesystem::path& lock) {
  std::cerr << "vorlask-cli: waiting for '" << lock.string()
            << "': another program is changing the vault" << std::endl;
}

// Unlike the other verbs that open a vault, this one does not go through unlock(), as there is
// nothing to open yet.
void run_init(const Request& request) {
  const std::filesystem::path path = request.path();
  std::error_code error;
  // Tested before the password is asked for, so that nobody types a new password twice just to be
  // refused. A link counts as a file even when its target is missing.
  if (std::filesystem::exists(std::filesystem::symlink_status(path, error))) {
    throw storage::VaultFileError("vault init", "'" + path.string() + "' exists already");
  }
  const Secret password = new_master_password();
  // The 8 and 1 beside n are the same that is_allowed_n() tests --scrypt-n with. Change them in
  // both places, or the option would be checked against other parameters than those used.
  storage::create(path, password.text(), {request.scrypt_n, 8, 1});
}

void run_add(const Request& request) {
  constexpr const char* kWhere = "vault add";
  storage::Vault vault = unlock(request.path());
  session::Save save;
  // A reference into `save`: what is filled in below through `texts` is what performed() gets.
  storage::Version& texts = save.texts;
  texts.title = request.title;
  // A title that can't be saved is refused before the entry's secrets are
  // asked for.
  if (const std::string problem = session::entry_problem(vault.entries(), "", texts);
      !problem.empty()) {
    throw storage::EntryError(kWhere, clause(problem));
  }
  texts.username = request.username.value_or("");
  texts.url = request.url.value_or("");
  texts.notes = request.notes.value_or("");
  // The password comes before the one-time code because piped input is read in that order;
  // swapping the two would store each in the other's place.
  texts.password = entry_password(request, vault).text();
  if (request.otp) {
    texts.otp = entry_otp().text();
  }
  performed(vault, save, kWhere);
  // Told only after performed() has returned, so that the note never claims that an entry was
  // added when saving failed.
  if (request.otp && texts.otp.empty()) {
    std::cerr << "vorlask-cli: the one-time code was empty: the entry was added without one"
              << std::endl;
  }
}

void run_ls(const Request& request) {
  const storage::Vault vault = unlock(request.path());
  const Entries& entries = vault.entries();
  // matching() gives positions in `entries`, and the rows are printed in the order it gives them.
  for (const std::size_t i : storage::matching(entries, request.filter)) {
    const Entry& entry = entries[i];
    if (request.ids) {
      std::cout << entry.id << '\t';
    }
    // Titles, user names and addresses are escaped so that a tab or a line break inside one can't
    // add a column or a row to what a script splits on.
    std::cout << storage::printable(entry.title) << '\t' << storage::printable(entry.username)
              << '\t' << storage::printable(entry.url) << '\n';
  }
}

// Writes `text` to standard output escaped as storage::printable() escapes
// it, without a copy of it.
void print_escaped(std::string_view text) {
  storage::write_printable(text, [](std::string_view piece) { std::cout << piece; });
}

void run_show(const Request& request) {
  const storage::Vault vault = unlock(request.path());
  // The reference points into `vault`, which is const here and lives to the end of the function,
  // so the entry can be read without a copy.
  const Entry& entry = chosen(vault.entries(), request);
  if (request.password) {
    // A terminal would obey the controls in a password; a pipe gets it as
    // it is, for the program reading it.
    if (platform::output_is_terminal()) {
      print_escaped(entry.password);
    } else {
      std::cout << entry.password;
    }
    // One line break follows the password in either case. A program that reads the pipe has to
    // drop that one and no other, since the password may end in a line break of its own.
    std::cout << '\n';
    return;
  }
  std::cout << "title: " << storage::printable(entry.title) << '\n'
            << "id: " << entry.id << '\n'
            << "username: " << storage::printable(entry.username) << '\n'
            << "password: (hidden; --password shows it)\n"
            << "one-time code: " << otp_state(entry.otp) << '\n'
            << "url: " << storage::printable(entry.url) << '\n'
            << "notes: " << storage::printable(entry.notes) << '\n'
            << "created: " << utc_time(entry.created) << '\n'
            << "modified: " << utc_time(entry.modified) << '\n'
            << "earlier versions: " << entry.history.size() << '\n';
}

void run_edit(const Request& request) {
  storage::Vault vault = unlock(request.path());
  session::Save save;
  // A full copy of the entry as this command saw it. The session gets it next to the new texts and
  // can report in `changed_elsewhere` that the entry is no longer the same.
  save.seen = chosen(vault.entries(), request);
  storage::Version& texts = save.texts;
  // Starts from the present texts, so that a field without an option keeps its value. With --url
  // alone, title, user name, password, notes and code are saved as they were.
  texts = save.seen;
  if (request.new_title) {
    texts.title = *request.new_title;
  }
  if (request.username) {
    texts.username = *request.username;
  }
  if (request.url) {
    texts.url = *request.url;
  }
  if (request.notes) {
    texts.notes = *request.notes;
  }
  // Password first, code second, as in run_add(): the order of the lines on standard input.
  // entry_password() looks at `generate` to choose between making and reading.
  if (request.password || request.generate) {
    texts.password = entry_password(request, vault).text();
  }
  if (request.otp) {
    // An empty answer is stored too, and that is how a code is removed from an entry.
    texts.otp = entry_otp().text();
  }
  const session::Outcome outcome = performed(vault, save, "vault edit");
  // The two notes exclude each other, and an unchanged entry comes first: when nothing was saved,
  // no other version was moved into the history by this command.
  if (!outcome.changed) {
    tell_unchanged();
  } else if (outcome.changed_elsewhere) {
    std::cerr << "vorlask-cli: the entry was changed elsewhere meanwhile: that version is its "
                 "earlier version 1 now"
              << std::endl;
  }
}

void run_history(const Request& request) {
  const storage::Vault vault = unlock(request.path());
  const Entry& entry = chosen(vault.entries(), request);
  // An entry without history is no failure. The note goes to standard error, so a script sees
  // empty output.
  if (entry.history.empty()) {
    std::cerr << "vorlask-cli: " << no_earlier_versions(entry) << std::endl;
    return;
  }
  for (std::size_t i = 0; i < entry.history.size(); ++i) {
    const storage::Version& version = entry.history[i];
    // History runs from newest to oldest, so the next newer version is the element before, and for
    // the first one the entry itself. With three earlier versions, the row numbered 3 compares
    // history[2] with history[1], and the row numbered 1 compares history[0] with the current
    // texts. The printed number, i + 1, is the one that restore takes.
    const storage::Version& newer = i == 0 ? entry : entry.history[i - 1];
    std::cout << i + 1 << '\t' << local_time(version.modified) << '\t'
              << storage::differing_texts(version, newer,
                                          {"title", "username", "password", "url", "notes", "otp"});
    if (request.password) {
      std::cout << '\t';
      // Escaped even into a pipe, unlike show --password, because the password is one column of a
      // row here and a raw tab or line break would break the table.
      print_escaped(version.password);
    }
    std::cout << '\n';
  }
}

// Refuses `number` unless it names one of the entry's earlier versions
// (from 1, newest first).
void check_version_number(const Entry& entry, std::int64_t number) {
  // Counts from 1: with three earlier versions, 1 to 3 pass while 0 and 4 are refused. An entry
  // without any gets its own message, as "1 to 0" would make no sense.
  const std::size_t count = entry.history.size();
  if (count == 0) {
    throw storage::EntryError("vault restore", no_earlier_versions(entry));
  }
  // Numbers below 1 are caught first, so the cast to an unsigned type only ever sees a positive
  // number.
  if (number < 1 || static_cast<std::uint64_t>(number) > count) {
    std::string message = storage::quote_title(entry.title);
    message += " has no earlier version ";
    message += std::to_string(number);
    if (count == 1) {
      message += ": its one earlier version is 1";
    } else {
      message += ": its earlier versions are 1 to ";
      message += std::to_string(count);
    }
    throw storage::EntryError("vault restore", message);
  }
}

void run_restore(const Request& request) {
  storage::Vault vault = unlock(request.path());
  session::Restore restore;
  // Copied, so that the check below and the session's request look at the same state of the entry.
  restore.seen = chosen(vault.entries(), request);
  check_version_number(restore.seen, request.number);
  // Passed on still counting from 1, as history prints it, and not as an index.
  restore.number = static_cast<std::size_t>(request.number);
  if (!performed(vault, restore, "vault restore").changed) {
    tell_unchanged();
  }
}

void run_rm(const Request& request) {
  constexpr const char* kWhere = "vault rm";
  storage::Vault vault = unlock(request.path());
  if (!request.purge) {
    // The message takes the title from the outcome and not from the entry, which is no longer
    // among the live ones by then. The id is read from the entry before the vault changes.
    const session::Outcome outcome =
        performed(vault, session::Remove{chosen(vault.entries(), request).id}, kWhere);
    std::cerr << "vorlask-cli: moved " << storage::quote_title(outcome.title)
              << " to the trash: vorlask-cli vault undelete brings it back" << std::endl;
    return;
  }
  // For good: a live entry or one in the trash, asked apart when both match.
  std::vector<const Entry*> found = trashed(vault.document());
  // The loop variable must stay a reference: its address is kept in `found` and has to be that of
  // the entry in the vault.
  for (const Entry& entry : vault.entries()) {
    found.push_back(&entry);
  }
  // A copy of the id, as the entry that chosen_among() refers to goes away with the purge. When a
  // live entry and one in the trash share the title, the user is told to pick one by --id.
  const std::string id = chosen_among(std::move(found), request, " in the vault or its trash").id;
  performed(vault, session::Purge{id, true}, kWhere);
}

void run_trash(const Request& request) {
  storage::Vault vault = unlock(request.path());
  if (request.empty) {
    // Emptying a trash with nothing in it is no error here: it reports "removed 0 entries". Only a
    // count of exactly 1 takes the singular.
    const std::size_t count = performed(vault, session::EmptyTrash{}, "vault trash").count;
    std::cerr << "vorlask-cli: removed " << count << (count == 1 ? " entry" : " entries")
              << " from the trash for good" << std::endl;
    return;
  }
  // Prints the short id beside the title because the trash can hold several entries of one title,
  // and undelete then needs --id to tell them apart.
  for (const storage::Deletion* record : storage::trash(vault.document())) {
    std::cout << storage::printable(record->trashed->title) << '\t' << short_id(*record->trashed)
              << '\t' << local_time(record->deleted) << '\n';
  }
}

void run_undelete(const Request& request) {
  storage::Vault vault = unlock(request.path());
  // The id is copied out first, since bringing the entry back changes the document that the
  // reference points into.
  const std::string id = chosen_among(trashed(vault.document()), request, " in the trash").id;
  performed(vault, session::Undelete{id}, "vault undelete");
}

void run_passwd(const Request& request) {
  storage::ScryptParams params;
  Unlocking how;
  how.params = &params;
  // Asks for the current password before the new one below, the order in which piped input has to
  // give them.
  storage::Vault vault = unlock(request.path(), how);
  const Secret password = new_master_password();
  // Uses the parameters that unlock() read from the file, so a cost chosen at init outlives a
  // change of password.
  storage::change_password(vault, password.text(), params);
}

void run_import(const Request& request) {
  // A file that can't be read is refused before the master password is
  // asked for.
  session::Import import{Secret(storage::files::read_whole(
                             utf8_path(request.file), storage::kMaxVaultFileSize, "vault import")),
                         request.file};
  storage::Vault vault = unlock(request.path());
  std::cerr << "vorlask-cli: "
            << clause(performed(vault, std::move(import), "vault import").summary) << std::endl;
}

void run_export(const Request& request) {
  storage::Vault vault = unlock(request.path());
  session::Export export_request;
  // For "-" the file stays empty, which tells the session to return the CSV text in the outcome
  // instead of writing it.
  if (request.file != "-") {
    export_request.file = utf8_path(request.file);
  }
  const session::Outcome outcome = performed(vault, export_request, "vault export");
  if (export_request.file.empty()) {
    // Written as it is, with no line break added. write_results_as_bytes() has run by now, so
    // Windows does not change the line ends either.
    std::cout << outcome.secret.text();
  }
}

// How long vault clip leaves a secret on the clipboard, in seconds.
int clipboard_seconds() {
  // The cast drops a fraction of a second: 45,900 milliseconds would give 45. add_vault() calls
  // this too, for the help of clip, so it runs while the command line is being set up, whichever
  // verb follows.
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::seconds>(session::clipboard_lifetime()).count());
}

void run_clip(const Request& request) {
  // Declared outside the block below, so that the copied secret outlives the vault it comes from.
  Secret text;
  {
    const storage::Vault vault = unlock(request.path());
    const Entry& entry = chosen(vault.entries(), request);
    text = Secret(request.username_only ? entry.username : entry.password);
  }
  // The vault is gone from memory before the clipboard's wait, which on
  // Windows this process sits out itself.
  put_on_clipboard(text.text(), clipboard_seconds());
}

void run_totp(const Request& request) {
  constexpr const char* kWhere = "vault totp";
  storage::Vault vault = unlock(request.path());
  session::Outcome outcome;
  try {
    // Only an OtpError is reworded below. An entry that can't be found, or a problem named by the
    // outcome, leaves as the EntryError it is.
    outcome = performed(vault, session::Code{chosen(vault.entries(), request).id}, kWhere);
  } catch (const storage::OtpError& e) {
    throw storage::OtpError(kWhere, "the one-time code can't be used: " + e.reason());
  }
  std::cout << outcome.secret.text();
  // A person reads how long it lasts; a script gets the code alone.
  if (platform::output_is_terminal()) {
    std::cout << " (" << outcome.seconds_left << " s left)";
  }
  std::cout << '\n';
}

std::string quoted_titles(const std::vector<storage::health::Named>& entries) {
  std::string text;
  for (const storage::health::Named& entry : entries) {
    // Adds the comma before each title but the first, so none is left over at the end.
    text += text.empty() ? "" : ", ";
    text += storage::quote_title(entry.title);
  }
  return text;
}

// Each line of a section of the report, indented, or "none" after its heading.
void print_section(const std::string& heading, const std::vector<std::string>& lines) {
  // "none" stands on the heading's own line, so that a section which was checked and found empty
  // differs from one that is missing.
  std::cout << heading << ':' << (lines.empty() ? " none" : "") << '\n';
  for (const std::string& line : lines) {
    std::cout << "  " << line << '\n';
  }
}

void run_check(const Request& request) {
  namespace health = storage::health;
  storage::Vault vault = unlock(request.path());
  // Kept by value, as the outcome it comes from is a temporary that ends with this statement. A
  // Check is expected to fill `report`, which is read without a test.
  const health::Report report = *performed(vault, session::Check{}, "vault check").report;

  // Reused for each section, so it has to be cleared before the next one is collected; otherwise
  // the lines of the section before would be printed again.
  std::vector<std::string> lines;
  for (const std::vector<health::Named>& group : report.reused) {
    lines.push_back(quoted_titles(group));
  }
  print_section("Passwords used by more than one entry", lines);
  std::ostringstream weak_heading;
  // The limit is taken from the constant, but the help of check writes 10^10 out by hand. Keep the
  // two in step.
  weak_heading << "Weak passwords (by zxcvbn's estimate, fewer than 10^"
               << health::kStrongLog10Guesses << " guesses)";
  // Without an estimate the report says so, as an empty list would print "none" and read as if no
  // password were weak.
  if (report.strength_estimated) {
    lines.clear();
    for (const health::Weak& weak : report.weak) {
      lines.push_back(storage::quote_title(weak.entry.title) + ": " +
                      health::guesses_text(weak.log10_guesses));
    }
    print_section(weak_heading.str(), lines);
  } else {
    std::cout << weak_heading.str() << ": not checked: this build has no strength estimate\n";
  }
  lines.clear();
  for (const health::Old& old : report.old) {
    lines.push_back(storage::quote_title(old.entry.title) + ": set " + utc_time(old.since));
  }
  print_section("Passwords unchanged for more than a year", lines);
  lines.clear();
  for (const health::Named& entry : report.http) {
    lines.push_back(storage::quote_title(entry.title));
  }
  print_section("Web addresses that still use http://", lines);

  // Comes last, so that the full report is out before the findings end the verb as an Error. That
  // failure is what lets a script tell that something was found; an empty summary returns
  // normally.
  if (const std::string summary = health::counts(report); !summary.empty()) {
    throw Error("vault check", "found " + summary);
  }
}

// Opens the other vault file `path`, read as `sealed`, with `password`, or
// when that is not its master password, with its own, asked for as `ask`
// does.
storage::Vault open_other(const std::filesystem::path& path, const storage::Sealed& sealed,
                          const Secret& password, Secret (*ask)(), const char* where) {
  try {
    // The key is derived again from this file's own `sealed`, even for the same password, as its
    // parameters may differ from the other vault's. Only a wrong password leads on to the second
    // question; another error, such as one about the file itself, leaves at once.
    return storage::open(path, sealed, storage::derive_password_key(password.text(), sealed));
  } catch (const storage::WrongPasswordError&) {
    // Another master password: the other copy's own is asked for below.
  }
  // `ask` lets each caller choose where the question goes: merge through read_secret(), the merge
  // driver through the terminal. It is not called at all when the first password fits.
  const Secret own = ask();
  try {
    return storage::open(path, sealed, storage::derive_password_key(own.text(), sealed));
  } catch (const storage::WrongPasswordError&) {
    // There is no third try. The path is named because two vaults are in play and the user must
    // know whose password was refused.
    std::string message = "wrong master password of '";
    message += storage::printable(path.string());
    message += "', or the file was changed";
    throw storage::WrongPasswordError(where, message);
  }
}

// A plain function, as open_other() takes a function pointer without arguments.
Secret other_password() {
  return read_secret("Master password of the other vault: ", "other vault's master password");
}

void run_merge(const Request& request) {
  const std::filesystem::path other = utf8_path(request.file);
  // Refused before any password is asked for when it is not a vault.
  const storage::Sealed other_sealed = storage::read_sealed(other);
  Secret password;
  Unlocking how;
  // unlock() hands back the password it asked for, so that open_other() can try it on the other
  // file before asking for a second one.
  how.password = &password;
  // If `other` is a sync tool's conflict copy beside the vault, unlock() would otherwise merge it
  // along with the rest, before the merge that this verb was asked for and reports on.
  how.except = other;
  storage::Vault vault = unlock(request.path(), how);
  const storage::Vault opened =
      open_other(other, other_sealed, password, other_password, "vault merge");
  const session::Outcome outcome =
      performed(vault, session::Merge{other, opened.document()}, "vault merge");
  std::cout << "merged " << storage::printable(request.file) << ": " << outcome.summary << '\n';
  // The summary is the one line promised on standard output, so a further note goes to standard
  // error.
  if (!outcome.note.empty()) {
    std::cerr << "vorlask-cli: " << clause(outcome.note) << std::endl;
  }
}

Secret their_password() {
  return read_terminal_secret("Master password of the other side: ",
                              "other side's master password");
}

void run_merge_driver(const Request& request) {
  constexpr const char* kWhere = "vault merge-driver";
  // Both sides are read before the password is asked for, so that a file
  // that is not a vault fails at once. The common ancestor is not needed:
  // ids, history and deletion records tell what each side did.
  const std::filesystem::path ours_path = utf8_path(request.ours);
  const std::filesystem::path theirs_path = utf8_path(request.theirs);
  const storage::Sealed ours_sealed = storage::read_sealed(ours_path);
  const storage::Sealed theirs_sealed = storage::read_sealed(theirs_path);
  const Secret password = read_terminal_secret("Master password: ", "master password");
  // A password that does not fit our side ends the driver here; only for their side does
  // open_other() ask again.
  storage::Vault ours = storage::open(ours_path, ours_sealed,
                                      storage::derive_password_key(password.text(), ours_sealed));
  const storage::Vault theirs =
      open_other(theirs_path, theirs_sealed, password, their_password, kWhere);
  try {
    // Writes the merge over our side's file. An exception other than the one caught below leaves
    // this function and makes the driver fail, which git takes as a conflict.
    storage::write_merged(ours, theirs.document());
  } catch (const storage::FolderSyncError&) {
    // The merge is in place; git reads it at once and keeps the result
    // itself, so the sync of its temporary file's folder does not matter.
  }
}

// Adds a verb of `vault` that runs `run` with the request.
CLI::App* add_verb(CLI::App& vault, Action& action, const std::shared_ptr<Request>& request,
                   const char* name, const std::string& description, void (*run)(const Request&)) {
  CLI::App* verb = vault.add_subcommand(name, description);
  verb->fallthrough();  // --vault and --trace may follow the verb
  // Runs during parsing and must not do the work itself: it only leaves an Action for the caller.
  // `action` is captured by reference and has to outlive the parsing, while the copy of the shared
  // pointer keeps the Request, which the options write into, alive after add_vault() has returned.
  verb->callback([&action, request, run, verb] {
    // Having an --id option marks a verb that picks one entry, so a verb set up with
    // add_entry_choice() gets this test without asking for it. ls has --ids, another name, and is
    // not affected.
    if (verb->get_option_no_throw("--id") != nullptr && request->title.empty() &&
        request->id.empty()) {
      throw CLI::RequiredError("TITLE or --id");
    }
    // Switches the output to bytes before the verb runs, so that nothing the verb prints goes
    // through the translation of line ends first.
    action = [request, run] {
      write_results_as_bytes();
      run(*request);
    };
  });
  return verb;
}

// Adds the TITLE and --id that name one entry.
void add_entry_choice(CLI::App* verb, Request& request) {
  // Neither is required here, as either is enough by itself; the callback in add_verb() refuses a
  // command line that gives none.
  verb->add_option("TITLE", request.title, "The entry's title.");
  verb->add_option("--id", request.id,
                   "The start of the entry's id (see ls --ids), for entries that share a title.");
}

void add_entry_fields(CLI::App* verb, Request& request) {
  verb->add_option("--username", request.username, "The user name.");
  verb->add_option("--url", request.url, "The web address.");
  verb->add_option("--notes", request.notes, "Notes.");
}

// Tests n together with the 8 and 1 that run_init() passes to storage::create(), as the bounds
// cover the three as a set.
bool is_allowed_n(std::uint64_t n) { return storage::within_bounds({n, 8, 1}); }

constexpr const char* kOtpHelp =
    "Read a one-time code: an otpauth://totp/ URI (as a QR code holds it; with "
    "encoder=steam, Steam's 5-character codes), a steam:// URI with a base32 secret, or the "
    "service's base32 secret (spaces and small letters are fine), which means SHA1, 6 "
    "digits, 30 seconds. It is checked before anything is saved.";

}  // namespace

void add_vault(CLI::App& app, Action& action) {
  CLI::App* vault = app.add_subcommand(
      "vault",
      "Keep passwords in an encrypted vault under one master password. Secrets are never taken "
      "from the command line: on a terminal they are asked for, else each is one line of "
      "standard input, in the order each verb lists.");
  // Exactly one verb for each run. That is why all of them can share one Request, and why TITLE,
  // FILE or --password of several verbs can be bound to the same field without getting in each
  // other's way.
  vault->require_subcommand(1);
  vault->fallthrough();
  auto request = std::make_shared<Request>();
  // Set before any verb can run, so that a verb that has to wait for the vault's lock says so
  // instead of seeming to hang.
  storage::files::set_wait_notice(tell_waiting);
  vault->add_option("--vault", request->vault,
                    std::string("The vault file (default: ") + platform::kDefaultVault + ").");

  CLI::App* init = add_verb(*vault, action, request, "init",
                            "Make a new, empty vault. Secrets: the new master password.", run_init);
  // In a CLI11 validator an empty string means that the value passes, and any other text is the
  // complaint. stoull() throws both for a word without digits and for a number beyond 64 bits, and
  // both end as "not a number". The limits are spelled out in the help and in the message, so a
  // change to the bounds in storage must be carried over to both.
  init->add_option("--scrypt-n", request->scrypt_n,
                   "scrypt's cost n, a power of two from 16384 to 1048576 (default 131072).")
      ->check(CLI::Validator(
          [](const std::string& text) {
            try {
              return is_allowed_n(std::stoull(text)) ? std::string()
                                                     : "not a power of two from 16384 to 1048576";
            } catch (const std::exception&) {
              return std::string("not a number");
            }
          },
          "POWER OF TWO", "power of two"));

  CLI::App* add = add_verb(*vault, action, request, "add",
                           "Add an entry. Secrets: the master password, then the entry's password "
                           "unless --generate, then the one-time code with --otp.",
                           run_add);
  // Required here, unlike in add_entry_choice(): a new entry has no id that could stand in for its
  // title.
  add->add_option("TITLE", request->title, "The entry's title, unique in the vault.")->required();
  add_entry_fields(add, *request);
  add->add_flag("--generate", request->generate, "Make the password: a quick password.");
  add->add_flag("--otp", request->otp, kOtpHelp);

  CLI::App* ls = add_verb(*vault, action, request, "ls",
                          "List entries, one a line: title, user name and address, tab-separated, "
                          "sorted by title without regard to case; control characters are "
                          "written as \\n, \\t, \\xHH. Secrets: the master password.",
                          run_ls);
  ls->add_option("FILTER", request->filter,
                 "Only entries whose title, user name, address or notes hold this text, "
                 "without regard to case.");
  ls->add_flag("--ids", request->ids, "Put each entry's id first.");

  CLI::App* show =
      add_verb(*vault, action, request, "show",
               "Show an entry, its password hidden. Secrets: the master password.", run_show);
  add_entry_choice(show, *request);
  show->add_flag("--password", request->password,
                 "Print only the password and a line break; on a terminal, with its control "
                 "characters escaped as other texts are.");

  CLI::App* edit = add_verb(*vault, action, request, "edit",
                            "Change an entry. Secrets: the master password, then the new "
                            "password with --password, then the one-time code with --otp.",
                            run_edit);
  add_entry_choice(edit, *request);
  edit->add_option("--title", request->new_title, "A new title.");
  add_entry_fields(edit, *request);
  // Kept so that --generate can exclude it. Giving both is refused while parsing; entry_password()
  // would otherwise make a password and never read the one the user meant to give.
  CLI::Option* new_password =
      edit->add_flag("--password", request->password, "Read a new password.");
  edit->add_flag("--generate", request->generate, "Make a new password: a quick password.")
      ->excludes(new_password);
  edit->add_flag("--otp", request->otp,
                 std::string(kOtpHelp) + " An empty answer removes the entry's code.");
  // Refuses an edit without a change before the master password is asked for. The list names every
  // option of edit that changes an entry, so a new one must be added to the condition and to the
  // message. The plain pointer stays good, as the callback set in add_verb() shares ownership of
  // the Request.
  edit->parse_complete_callback([request = request.get()] {
    if (!request->new_title && !request->username && !request->url && !request->notes &&
        !request->password && !request->generate && !request->otp) {
      throw CLI::ValidationError(
          "nothing to change: give --title, --username, --url, --notes, "
          "--password, --generate or --otp");
    }
  });

  CLI::App* history =
      add_verb(*vault, action, request, "history",
               "List an entry's earlier versions, newest first, one a line: its number, when it "
               "was made (ISO 8601 in local time, as TZ sets it) and the fields in which it "
               "differs from the next newer version (for 1, the current one), tab-separated; "
               "control characters are written as \\n, \\t, \\xHH. Secrets: the master "
               "password.",
               run_history);
  add_entry_choice(history, *request);
  history->add_flag("--password", request->password, "Put each version's password last.");

  CLI::App* restore = add_verb(*vault, action, request, "restore",
                               "Make an earlier version of an entry current again; the current "
                               "one joins the earlier versions. Secrets: the master password.",
                               run_restore);
  add_entry_choice(restore, *request);
  // Not marked as required, because CLI11 fills TITLE first and would miss N when --id takes the
  // title's place; the callback below decides instead. The validator lets 0 pass, and
  // check_version_number() refuses it once the entry is known.
  CLI::Option* number =
      restore
          ->add_option("N", request->number, "The earlier version's number, as history lists it.")
          ->check(CLI::Validator(
              [](const std::string& text) {
                // Digits only: CLI11 would take an empty word for 0.
                return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos
                           ? std::string()
                           : std::string("not a number");
              },
              "NUMBER", "number"));
  // `restore Mail 2` fills both words and returns at once. `restore --id 3f9a 2` puts "2" into
  // TITLE; it is moved to N, and the title is emptied so that chosen() does not look for an entry
  // titled "2". `restore Mail` has no --id to pick the entry by, so the word is a title and N is
  // reported as missing.
  restore->parse_complete_callback([request = request.get(), restore, number] {
    if (number->count() > 0) {
      return;
    }
    // With --id alone, the one word given is N, which CLI11 took for TITLE.
    CLI::Option* title = restore->get_option("TITLE");
    if (request->id.empty() || title->count() == 0) {
      throw CLI::RequiredError("N");
    }
    number->add_result(request->title);
    number->run_callback();  // converts and validates N as if given there
    title->clear();
    request->title.clear();
  });

  CLI::App* rm = add_verb(*vault, action, request, "rm",
                          "Move an entry, with its history, to the trash, where it stays for 30 "
                          "days (see trash and undelete). Secrets: the master password.",
                          run_rm);
  add_entry_choice(rm, *request);
  rm->add_flag("--purge", request->purge,
               "Remove it for good instead, from the vault or from its trash, on every device "
               "the vault is merged with.");

  CLI::App* trash = add_verb(*vault, action, request, "trash",
                             "List the entries in the trash, most recently removed first, one a "
                             "line: title, the start of its id, and when it was removed (ISO "
                             "8601 in local time), tab-separated. An entry goes for good at the "
                             "first change 30 days after its removal. Secrets: the master "
                             "password.",
                             run_trash);
  trash->add_flag("--empty", request->empty, "Remove every entry in the trash for good.");

  CLI::App* undelete = add_verb(*vault, action, request, "undelete",
                                "Bring an entry back from the trash, with its history. Secrets: "
                                "the master password.",
                                run_undelete);
  add_entry_choice(undelete, *request);

  add_verb(*vault, action, request, "passwd",
           "Change the master password. The vault gets a new key and every entry is sealed "
           "again, so that neither the vault nor its backup (FILE.bak) opens with the old "
           "password any more; copies made before still do. Secrets: the current master "
           "password, then the new one.",
           run_passwd);

  CLI::App* import = add_verb(
      *vault, action, request, "import",
      "Add the entries of a CSV file with a header row: this program's export, or the exports "
      "of Bitwarden, Chrome, Chromium, Edge, Firefox (titled by the address's host) and "
      "KeePassXC. Column names are taken without regard to case or surrounding spaces; a "
      "totp or login_totp column gives the one-time code (one that vault totp can't use is "
      "kept as it is, and the summary names its entry); the times that Firefox and KeePassXC "
      "export become the entry's created and modified times; a column that maps to no field "
      "goes into the notes as 'Column: value' lines. All or nothing. A title already present "
      "gets a number. Prints one line on standard error: what was imported. Secrets: the "
      "master password.",
      run_import);
  import->add_option("FILE", request->file, "The CSV file.")->required();

  CLI::App* export_verb = add_verb(
      *vault, action, request, "export",
      "Write every entry as CSV (title,username,password,url,notes,totp). The export holds "
      "every password and one-time code in the clear. Secrets: the master password.",
      run_export);
  export_verb
      ->add_option("FILE", request->file,
                   "A new file (mode 0600; an existing file is never replaced), or - for "
                   "standard output.")
      ->required();

  CLI::App* merge = add_verb(
      *vault, action, request, "merge",
      "Merge another copy of the vault, changed apart (on another device, or a sync tool's "
      "conflict copy), into the vault: entries are matched by id, the newer version of each "
      "stays current and the other joins its history, and an entry removed on one side goes "
      "to the trash. Versions are ordered by the changes each device had seen, not by its "
      "clock. "
      "OTHER is left as it is, unless it is a sync tool's conflict copy beside the vault, "
      "which is removed once merged. Prints one line: what the merge did to the vault. "
      "Secrets: the master password, then OTHER's only if it is another.",
      run_merge);
  merge->add_option("OTHER", request->file, "The other vault file.")->required();

  CLI::App* driver = add_verb(
      *vault, action, request, "merge-driver",
      "git's merge driver for a vault file: merges THEIRS into OURS as merge does, and exits "
      "0, or exits 1 and leaves OURS as it was, so that git shows a conflict. Set it up with "
      "'vault.json merge=vorlask' in .gitattributes and git config merge.vorlask.driver "
      "'vorlask-cli vault merge-driver %O %A %B'. Secrets, asked for on the terminal (" +
          std::string(platform::kTerminal) +
          "), as git keeps standard input: the master password, then THEIRS's only if it is "
          "another.",
      run_merge_driver);
  // The three words are told apart by position alone, so they must be added in the order %O %A %B
  // of the git setting above. BASE is required for that reason although its file is not opened.
  driver->add_option("BASE", request->base, "The common ancestor (%O): not needed, ids tell.")
      ->required();
  driver->add_option("OURS", request->ours, "This side (%A), replaced by the merge.")->required();
  driver->add_option("THEIRS", request->theirs, "The other side (%B).")->required();

  CLI::App* clip =
      add_verb(*vault, action, request, "clip",
               "Put an entry's password on the clipboard (" + std::string(platform::kClipboardWay) +
                   ") for " + std::to_string(clipboard_seconds()) +
                   " seconds. Secrets: the master password.",
               run_clip);
  add_entry_choice(clip, *request);
  clip->add_flag("--username", request->username_only, "The user name instead of the password.");

  CLI::App* totp = add_verb(*vault, action, request, "totp",
                            "Print an entry's current one-time code (TOTP, RFC 6238), and on a "
                            "terminal the seconds it has left, such as '123456 (17 s left)'. "
                            "Secrets: the master password.",
                            run_totp);
  add_entry_choice(totp, *request);

  add_verb(*vault, action, request, "check",
           "Check the passwords and addresses, and list under each problem the titles of the "
           "entries concerned: passwords used by more than one entry; weak passwords, which "
           "zxcvbn estimates to take fewer than 10^10 guesses (not checked where the build has "
           "no estimate, as on Windows); passwords unchanged for more than a year (365 days; "
           "earlier versions with the same password count); web addresses that still use "
           "http://. Entries without a password are left out of the password checks. Exits 0 "
           "when nothing was found, 1 when something was (one line on standard error sums it "
           "up) or on a failure. Secrets: the master password.",
           run_check);
}

}  // namespace vorlask::cli
