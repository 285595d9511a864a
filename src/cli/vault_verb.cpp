#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "cli/vault_input.h"
#include "cli/verbs.h"
#include "common/error.h"
#include "common/file_descriptor.h"
#include "generator/quick_password.h"
#include "storage/vault.h"

namespace vorlask::cli {
namespace {

using storage::Entries;
using storage::Entry;
using storage::Secret;

constexpr int kClipboardSeconds = 30;
// A quick password run fails now and then by the scheme's nature; this many
// failures in a row mean something else is wrong.
constexpr int kGenerateAttempts = 20;

// What the command line asked for; the verbs' callbacks fill it.
struct Request {
  std::string vault;  // empty: the default file
  std::string title;
  std::string filter;
  std::string file;
  std::optional<std::string> new_title;
  std::optional<std::string> username;
  std::optional<std::string> url;
  std::optional<std::string> notes;
  bool generate = false;
  bool password = false;
  bool username_only = false;
  std::uint64_t scrypt_n = storage::ScryptParams{}.n;

  std::filesystem::path path() const {
    return vault.empty() ? storage::default_vault_path() : std::filesystem::path(vault);
  }
};

// Unlocks the vault, asking for the master password once the file is known
// to be one this program reads.
storage::Vault unlock(const std::filesystem::path& path, storage::ScryptParams* params = nullptr) {
  const storage::Sealed sealed = storage::read_sealed(path);
  if (params != nullptr) {
    *params = sealed.kdf;
  }
  const Secret password = read_secret("Master password: ", "master password");
  const Secret password_key = storage::derive_password_key(password.text(), sealed);
  return storage::open(path, sealed, password_key);
}

Secret new_master_password() {
  Secret password = read_secret("New master password: ", "new master password", true);
  if (password.text().empty()) {
    throw Error("vault", "the master password is empty");
  }
  return password;
}

Secret generated_password() {
  for (int attempt = 1;; ++attempt) {
    try {
      return Secret(generator::quick_password());
    } catch (const PlatformError&) {
      throw;
    } catch (const Error&) {
      if (attempt == kGenerateAttempts) {
        throw;
      }
    }
  }
}

// The entry's password: made, or read from standard input.
Secret entry_password(const Request& request) {
  return request.generate ? generated_password()
                          : read_secret("Password of the entry: ", "entry's password");
}

const Entry& existing(const Entries& entries, const std::string& title) {
  const Entry* entry = storage::find(entries, title);
  if (entry == nullptr) {
    throw storage::EntryError("vault", "no entry titled " + storage::quote_title(title));
  }
  return *entry;
}

Entry& existing(Entries& entries, const std::string& title) {
  return const_cast<Entry&>(existing(std::as_const(entries), title));
}

std::string utc_time(std::int64_t seconds) {
  const std::time_t time = seconds;
  std::tm parts{};
  std::array<char, 32> text{};
  if (::gmtime_r(&time, &parts) == nullptr ||
      std::strftime(text.data(), text.size(), "%Y-%m-%d %H:%M:%S UTC", &parts) == 0) {
    return std::to_string(seconds);
  }
  return text.data();
}

std::string read_file(const std::string& name) {
  const FileDescriptor file(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) {
    throw storage::VaultFileError("vault import",
                                  "cannot read '" + name + "': " + std::strerror(errno));
  }
  std::string text;
  std::array<char, 65536> buffer{};
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      throw storage::VaultFileError("vault import",
                                    "cannot read '" + name + "': " + std::strerror(errno));
    }
    if (got == 0) {
      return text;
    }
    text.append(buffer.data(), static_cast<std::size_t>(got));
    if (text.size() > storage::kMaxVaultFileSize) {
      throw storage::VaultFileError("vault import", "'" + name + "' is larger than 64 MiB");
    }
  }
}

// Writes `text` to the new file `name` (mode 0600), never over an existing
// one; a file left half written is removed.
void write_new_file(const std::string& name, const std::string& text) {
  const auto fail = [&name](int error) {
    throw storage::VaultFileError("vault export",
                                  "cannot write '" + name + "': " + std::strerror(error));
  };
  FileDescriptor file(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (file.get() < 0) {
    fail(errno);
  }
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t written = ::write(file.get(), text.data() + done, text.size() - done);
    if (written < 0 && errno != EINTR) {
      const int error = errno;
      ::unlink(name.c_str());
      fail(error);
    }
    done += written < 0 ? 0 : static_cast<std::size_t>(written);
  }
  if (::fsync(file.get()) != 0 || file.close() != 0) {
    const int error = errno;
    ::unlink(name.c_str());
    fail(error);
  }
}

void run_init(const Request& request) {
  const std::filesystem::path path = request.path();
  std::error_code error;
  if (std::filesystem::exists(std::filesystem::symlink_status(path, error))) {
    throw storage::VaultFileError("vault init", "'" + path.string() + "' exists already");
  }
  const Secret password = new_master_password();
  storage::create(path, password.text(), {request.scrypt_n, 8, 1});
}

void run_add(const Request& request) {
  storage::Vault vault = unlock(request.path());
  if (storage::find(vault.entries(), request.title) != nullptr) {
    throw storage::EntryError(
        "vault add", "an entry titled " + storage::quote_title(request.title) + " exists already");
  }
  Entry entry;
  entry.title = request.title;
  entry.username = request.username.value_or("");
  entry.url = request.url.value_or("");
  entry.notes = request.notes.value_or("");
  Secret password = entry_password(request);
  entry.password.swap(password.text());
  storage::change(vault, [&entry](Entries& entries, std::int64_t now) {
    entry.created = entry.modified = now;
    storage::add(entries, entry);
  });
  storage::Entries one;
  one.push_back(std::move(entry));
  storage::wipe(one);
}

void run_ls(const Request& request) {
  const storage::Vault vault = unlock(request.path());
  const Entries& entries = vault.entries();
  for (const std::size_t i : storage::matching(entries, request.filter)) {
    std::cout << entries[i].title << '\t' << entries[i].username << '\t' << entries[i].url << '\n';
  }
}

void run_show(const Request& request) {
  const storage::Vault vault = unlock(request.path());
  const Entry& entry = existing(vault.entries(), request.title);
  if (request.password) {
    std::cout << entry.password << '\n';
    return;
  }
  std::cout << "title: " << entry.title << '\n'
            << "username: " << entry.username << '\n'
            << "password: (hidden; --password shows it)\n"
            << "url: " << entry.url << '\n'
            << "notes: " << entry.notes << '\n'
            << "created: " << utc_time(entry.created) << '\n'
            << "modified: " << utc_time(entry.modified) << '\n';
}

void run_edit(const Request& request) {
  storage::Vault vault = unlock(request.path());
  existing(vault.entries(), request.title);
  std::optional<Secret> password;
  if (request.password || request.generate) {
    password = entry_password(request);
  }
  storage::change(vault, [&](Entries& entries, std::int64_t now) {
    Entry& entry = existing(entries, request.title);
    if (request.new_title && *request.new_title != entry.title) {
      if (storage::find(entries, *request.new_title) != nullptr) {
        throw storage::EntryError(
            "vault edit",
            "an entry titled " + storage::quote_title(*request.new_title) + " exists already");
      }
      entry.title = *request.new_title;  // change() sorts again
    }
    if (request.username) {
      entry.username = *request.username;
    }
    if (request.url) {
      entry.url = *request.url;
    }
    if (request.notes) {
      entry.notes = *request.notes;
    }
    if (password) {
      storage::Entries old(1);
      old[0].password.swap(entry.password);
      storage::wipe(old);
      entry.password = password->text();
    }
    entry.modified = now;
  });
}

void run_rm(const Request& request) {
  storage::Vault vault = unlock(request.path());
  existing(vault.entries(), request.title);
  storage::change(vault,
                  [&](Entries& entries, std::int64_t) { storage::remove(entries, request.title); });
}

void run_passwd(const Request& request) {
  storage::ScryptParams params;
  storage::Vault vault = unlock(request.path(), &params);
  const Secret password = new_master_password();
  storage::change_password(vault, password.text(), params);
}

void run_import(const Request& request) {
  std::string text = read_file(request.file);
  Entries incoming = storage::from_csv(text, 0);
  storage::Entries wipe_text(1);
  wipe_text[0].notes.swap(text);
  storage::wipe(wipe_text);

  storage::Vault vault = unlock(request.path());
  std::vector<std::string> renamed;
  storage::change(vault, [&](Entries& entries, std::int64_t now) {
    Entries copy = incoming;
    for (Entry& entry : copy) {
      entry.created = entry.modified = now;
    }
    renamed = storage::add_all(entries, std::move(copy));
  });
  storage::wipe(incoming);
  for (const std::string& title : renamed) {
    std::cerr << "vorlask-cli: an entry titled " << storage::quote_title(title)
              << " exists already: the imported one got a number\n";
  }
}

void run_export(const Request& request) {
  const storage::Vault vault = unlock(request.path());
  std::string text = storage::to_csv(vault.entries());
  storage::Entries wipe_text(1);
  wipe_text[0].notes.swap(text);
  if (request.file == "-") {
    std::cout << wipe_text[0].notes;
  } else {
    write_new_file(request.file, wipe_text[0].notes);
  }
  storage::wipe(wipe_text);
}

void run_clip(const Request& request) {
  const storage::Vault vault = unlock(request.path());
  const Entry& entry = existing(vault.entries(), request.title);
  put_on_clipboard(request.username_only ? entry.username : entry.password, kClipboardSeconds);
}

// Adds a verb of `vault` that runs `run` with the request.
CLI::App* add_verb(CLI::App& vault, Action& action, const std::shared_ptr<Request>& request,
                   const char* name, const char* description, void (*run)(const Request&)) {
  CLI::App* verb = vault.add_subcommand(name, description);
  verb->fallthrough();  // --vault and --trace may follow the verb
  verb->callback([&action, request, run] { action = [request, run] { run(*request); }; });
  return verb;
}

void add_entry_fields(CLI::App* verb, Request& request) {
  verb->add_option("--username", request.username, "The user name.");
  verb->add_option("--url", request.url, "The web address.");
  verb->add_option("--notes", request.notes, "Notes.");
}

bool is_allowed_n(std::uint64_t n) { return storage::within_bounds({n, 8, 1}); }

}  // namespace

void add_vault(CLI::App& app, Action& action) {
  CLI::App* vault = app.add_subcommand(
      "vault",
      "Keep passwords in an encrypted vault under one master password. Secrets are never taken "
      "from the command line: on a terminal they are asked for, else each is one line of "
      "standard input, in the order each verb lists.");
  vault->require_subcommand(1);
  vault->fallthrough();
  auto request = std::make_shared<Request>();
  vault->add_option("--vault", request->vault,
                    "The vault file (default: $XDG_DATA_HOME/vorlask/vault.json, or "
                    "~/.local/share/vorlask/vault.json).");

  CLI::App* init = add_verb(*vault, action, request, "init",
                            "Make a new, empty vault. Secrets: the new master password.", run_init);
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

  CLI::App* add = add_verb(
      *vault, action, request, "add",
      "Add an entry. Secrets: the master password, then the entry's password unless --generate.",
      run_add);
  add->add_option("TITLE", request->title, "The entry's title, unique in the vault.")->required();
  add_entry_fields(add, *request);
  add->add_flag("--generate", request->generate, "Make the password: a quick password.");

  CLI::App* ls = add_verb(*vault, action, request, "ls",
                          "List entries, one a line: title, user name and address, tab-separated, "
                          "sorted by title. Secrets: the master password.",
                          run_ls);
  ls->add_option("FILTER", request->filter,
                 "Only entries whose title, user name, address or notes hold this text, "
                 "without regard to case.");

  CLI::App* show =
      add_verb(*vault, action, request, "show",
               "Show an entry, its password hidden. Secrets: the master password.", run_show);
  show->add_option("TITLE", request->title, "The entry's title.")->required();
  show->add_flag("--password", request->password, "Print only the password and a line break.");

  CLI::App* edit = add_verb(*vault, action, request, "edit",
                            "Change an entry. Secrets: the master password, then the new "
                            "password with --password.",
                            run_edit);
  edit->add_option("TITLE", request->title, "The entry's title.")->required();
  edit->add_option("--title", request->new_title, "A new title.");
  add_entry_fields(edit, *request);
  CLI::Option* new_password =
      edit->add_flag("--password", request->password, "Read a new password.");
  edit->add_flag("--generate", request->generate, "Make a new password: a quick password.")
      ->excludes(new_password);

  CLI::App* rm = add_verb(*vault, action, request, "rm",
                          "Remove an entry. Secrets: the master password.", run_rm);
  rm->add_option("TITLE", request->title, "The entry's title.")->required();

  add_verb(*vault, action, request, "passwd",
           "Change the master password. Secrets: the current master password, then the new one.",
           run_passwd);

  CLI::App* import = add_verb(
      *vault, action, request, "import",
      "Add the entries of a CSV file with a header row (title or name; username, user name or "
      "login_username; password or login_password; url, website or login_uri; notes). All or "
      "nothing. A title already present gets a number. Secrets: the master password.",
      run_import);
  import->add_option("FILE", request->file, "The CSV file.")->required();

  CLI::App* export_verb = add_verb(
      *vault, action, request, "export",
      "Write every entry as CSV (title,username,password,url,notes). The export holds every "
      "password in the clear. Secrets: the master password.",
      run_export);
  export_verb
      ->add_option("FILE", request->file,
                   "A new file (mode 0600; an existing file is never replaced), or - for "
                   "standard output.")
      ->required();

  CLI::App* clip =
      add_verb(*vault, action, request, "clip",
               "Put an entry's password on the clipboard (with wl-copy or xclip) for 30 seconds. "
               "Secrets: the master password.",
               run_clip);
  clip->add_option("TITLE", request->title, "The entry's title.")->required();
  clip->add_flag("--username", request->username_only, "The user name instead of the password.");
}

}  // namespace vorlask::cli
