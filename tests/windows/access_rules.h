// The access rules of a file as the tests read them back: who may do what.
#pragma once

#include <windows.h>
// windows.h first: aclapi.h and sddl.h rely on its types.
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vorlask::testing {

struct LocalFreeDeleter {
  void operator()(void* memory) const noexcept { LocalFree(memory); }
};

// The SID of the user running the tests, as text.
inline std::wstring user_sid() {
  HANDLE token = nullptr;
  EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<char> user(size);
  EXPECT_TRUE(GetTokenInformation(token, TokenUser, user.data(), size, &size));
  CloseHandle(token);
  LPWSTR text = nullptr;
  EXPECT_TRUE(ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &text));
  const std::unique_ptr<void, LocalFreeDeleter> owned(text);
  return text;
}

// The access that the file's rules allow, by SID as text.
inline std::map<std::wstring, ACCESS_MASK> allowed_access(const std::filesystem::path& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  PACL dacl = nullptr;
  EXPECT_EQ(GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                  nullptr, &dacl, nullptr, &descriptor),
            ERROR_SUCCESS);
  const std::unique_ptr<void, LocalFreeDeleter> owned(descriptor);
  std::map<std::wstring, ACCESS_MASK> allowed;
  if (dacl == nullptr) {
    allowed[L"everyone, as there are no rules"] = GENERIC_ALL;
    return allowed;
  }
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    EXPECT_TRUE(GetAce(dacl, i, &ace));
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    EXPECT_EQ(header->AceType, ACCESS_ALLOWED_ACE_TYPE);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
      continue;
    }
    auto* allow = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    LPWSTR sid = nullptr;
    EXPECT_TRUE(ConvertSidToStringSidW(&allow->SidStart, &sid));
    const std::unique_ptr<void, LocalFreeDeleter> owned_sid(sid);
    allowed[sid] |= allow->Mask;
  }
  return allowed;
}

// Fails unless the rules of `path` give its owner all access and nobody else
// any but the system itself (which Wine lists beside the user, as it reads
// the rules back from the file's POSIX mode).
inline void expect_owner_only(const std::filesystem::path& path) {
  std::map<std::wstring, ACCESS_MASK> allowed = allowed_access(path);
  EXPECT_EQ(allowed[user_sid()] & FILE_ALL_ACCESS, static_cast<ACCESS_MASK>(FILE_ALL_ACCESS))
      << path.string();
  allowed.erase(user_sid());
  allowed.erase(L"S-1-5-18");  // LocalSystem
  for (const auto& [sid, mask] : allowed) {
    ADD_FAILURE() << path.string() << " also allows " << std::string(sid.begin(), sid.end()) << ": "
                  << mask;
  }
}

}  // namespace vorlask::testing
