// A narrow registry layer: the few operations the settings store needs on
// keys of HKEY_LOCAL_MACHINE, in the 32-bit registry view. On Windows it is
// the real registry; elsewhere a stand-in hive kept in one SQLite file, which
// behaves like the registry wherever a caller can tell. open_key and
// create_key: any thread, each opening the hive for itself; a Key: one thread
// at a time. HiveOverride: not thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/error.h"

namespace vorlask::registry {

// Windows error codes, as the registry API returns them.
inline constexpr long kNotFound = 2;      // ERROR_FILE_NOT_FOUND
inline constexpr long kAccessDenied = 5;  // ERROR_ACCESS_DENIED

// Type code of a string value.
inline constexpr std::uint32_t kRegSz = 1;

// A registry operation failed. code() is the Windows error code (kNotFound,
// kAccessDenied, or another the system returned); the message reads it out.
class RegistryError : public Error {
 public:
  RegistryError(std::string where, long code, const std::string& reason);
  long code() const noexcept { return code_; }

 private:
  long code_;
};

enum class Access {
  kRead,       // KEY_READ
  kAllAccess,  // KEY_ALL_ACCESS
};

// A value's data and its type code.
struct Value {
  std::string data;
  std::uint32_t type;
};

// An open key; closed when destroyed.
class Key {
 public:
  ~Key();
  Key(Key&&) noexcept;
  Key& operator=(Key&&) noexcept;

  // Sets the string value `name` (REG_SZ) to `data`, replacing any value of
  // that name. Needs a key opened with Access::kAllAccess. Throws RegistryError.
  void set_string(std::string_view name, std::string_view data);

  // The value `name`. Throws RegistryError (kNotFound when there is none).
  Value query(std::string_view name) const;

  struct Handle;  // the backend's open key

 private:
  friend Key open_key(std::string_view path, Access access);
  explicit Key(std::unique_ptr<Handle> handle);
  std::unique_ptr<Handle> handle_;
};

// Opens the existing key HKEY_LOCAL_MACHINE\`path` (for example
// "SOFTWARE\\KALLENDRY\\SETTINGS") in the 32-bit view. Key paths and value
// names compare without regard to case. Creates nothing. Throws RegistryError:
// kNotFound when the key is missing, kAccessDenied when `access` asks for
// writing and the process may not write.
Key open_key(std::string_view path, Access access);

// Creates HKEY_LOCAL_MACHINE\`path` in the 32-bit view, with any missing
// parent, as an installer does; an existing key is left as it is. Throws
// RegistryError.
void create_key(std::string_view path);

#ifndef _WIN32
// The stand-in hive's file: the machine-wide one (VORLASK_HIVE_PATH, fixed
// when building) unless overridden. Opening a key with kAllAccess, and
// create_key, need the right to write the file and its folder; reading
// needs the right to read the file.
std::string hive_path();

// Points the stand-in hive at another file while alive (tests, and the
// command line's --hive); restores the previous one when destroyed. Not
// thread-safe: made and destroyed while no other thread uses the registry.
class HiveOverride {
 public:
  explicit HiveOverride(std::string path);
  ~HiveOverride();
  HiveOverride(const HiveOverride&) = delete;
  HiveOverride& operator=(const HiveOverride&) = delete;

 private:
  std::string previous_;
};
#endif

}  // namespace vorlask::registry
