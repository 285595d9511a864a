// The registry layer on the Windows registry itself. Keys are opened and
// created in the 32-bit view (KEY_WOW64_32KEY), so a 64-bit build would
// reach the same place as the 32-bit program: SOFTWARE\Wow6432Node on 64-bit
// Windows. The registry speaks UTF-16; callers speak UTF-8.
#include <windows.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/win32.h"
#include "settings/registry.h"

namespace vorlask::registry {
namespace {

// The system's own text for `code`, as FormatMessage gives it.
std::string message_of(LSTATUS code) { return win32::system_message(static_cast<DWORD>(code)); }

[[noreturn]] void fail(const char* where, LSTATUS code, const std::string& subject) {
  throw RegistryError(where, code, subject + ": " + message_of(code));
}

std::string shown(std::string_view path) { return "HKLM\\" + std::string(path); }

std::string shown(std::string_view path, std::string_view name) {
  return shown(path) + " \"" + std::string(name) + "\"";
}

std::wstring to_utf16(const char* where, std::string_view text) {
  if (text.empty()) {
    return {};
  }
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    fail(where, ERROR_INVALID_PARAMETER, "a text of " + std::to_string(text.size()) + " bytes");
  }
  const int size = static_cast<int>(text.size());
  const int length =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (length == 0) {
    fail(where, static_cast<LSTATUS>(GetLastError()), "a text that is not UTF-8");
  }
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), length);
  return wide;
}

// A lone surrogate, which the registry allows, becomes U+FFFD.
using win32::to_utf8;

}  // namespace

struct Key::Handle {
  Handle(HKEY key, std::string path) : key(key), path(std::move(path)) {}
  ~Handle() { RegCloseKey(key); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  HKEY key;
  std::string path;  // for messages
};

Key::Key(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
Key::~Key() = default;
Key::Key(Key&&) noexcept = default;
Key& Key::operator=(Key&&) noexcept = default;

void Key::set_string(std::string_view name, std::string_view data) {
  constexpr const char* where = "registry::Key::set_string";
  const std::wstring wide_name = to_utf16(where, name);
  const std::wstring wide_data = to_utf16(where, data);
  // REG_SZ data ends with its NUL, and the size counts it.
  if (wide_data.size() >= std::numeric_limits<DWORD>::max() / sizeof(wchar_t)) {
    fail(where, ERROR_INVALID_PARAMETER, shown(handle_->path, name));
  }
  const auto bytes = static_cast<DWORD>((wide_data.size() + 1) * sizeof(wchar_t));
  const LSTATUS status = RegSetValueExW(handle_->key, wide_name.c_str(), 0, REG_SZ,
                                        reinterpret_cast<const BYTE*>(wide_data.c_str()), bytes);
  if (status != ERROR_SUCCESS) {
    fail(where, status, shown(handle_->path, name));
  }
}

Value Key::query(std::string_view name) const {
  constexpr const char* where = "registry::Key::query";
  const std::wstring wide_name = to_utf16(where, name);
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
  // The first call asks for the size. The value may grow before the next
  // one, which then says ERROR_MORE_DATA and gives the new size.
  DWORD size = 0;
  LSTATUS status =
      RegQueryValueExW(handle_->key, wide_name.c_str(), nullptr, &type, nullptr, &size);
  while (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
    data.resize(size);
    status = RegQueryValueExW(handle_->key, wide_name.c_str(), nullptr, &type, data.data(), &size);
    if (status == ERROR_SUCCESS) {
      data.resize(size);  // it may have shrunk meanwhile
      break;
    }
  }
  if (status != ERROR_SUCCESS) {
    fail(where, status, shown(handle_->path, name));
  }
  if (type != REG_SZ && type != REG_EXPAND_SZ) {
    return Value{std::string(data.begin(), data.end()), static_cast<std::uint32_t>(type)};
  }
  // A string's data need not end with a NUL, nor have an even size.
  std::wstring text(data.size() / sizeof(wchar_t), L'\0');
  std::memcpy(text.data(), data.data(), text.size() * sizeof(wchar_t));
  if (!text.empty() && text.back() == L'\0') {
    text.pop_back();
  }
  return Value{to_utf8(text), static_cast<std::uint32_t>(type)};
}

Key open_key(std::string_view path, Access access) {
  constexpr const char* where = "registry::open_key";
  const REGSAM rights = access == Access::kAllAccess ? KEY_ALL_ACCESS : KEY_READ;
  HKEY key = nullptr;
  const LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, to_utf16(where, path).c_str(), 0,
                                       rights | KEY_WOW64_32KEY, &key);
  if (status != ERROR_SUCCESS) {
    fail(where, status, shown(path));
  }
  return Key(std::make_unique<Key::Handle>(key, std::string(path)));
}

void create_key(std::string_view path) {
  constexpr const char* where = "registry::create_key";
  HKEY key = nullptr;
  const LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, to_utf16(where, path).c_str(), 0,
                                         nullptr, REG_OPTION_NON_VOLATILE,
                                         KEY_QUERY_VALUE | KEY_WOW64_32KEY, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) {
    fail(where, status, shown(path));
  }
  const Key::Handle created(key, std::string(path));  // closes it
}

}  // namespace vorlask::registry
