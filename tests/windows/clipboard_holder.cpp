// Opens the clipboard and keeps it open until it is killed, so that
// vault_cli_e2e.py sees vorlask-cli.exe's clip fail as it would while
// another program holds the clipboard. Says "held" once it holds it. It
// opens the clipboard for a window of its own: Wine lets a second program
// open a clipboard that was opened for no window.
#include <windows.h>

#include <cstdio>

int main() {
  HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  if (window == nullptr || OpenClipboard(window) == 0) {
    std::fprintf(stderr, "cannot hold the clipboard: error %lu\n", GetLastError());
    return 1;
  }
  std::puts("held");
  std::fflush(stdout);
  Sleep(INFINITE);
}
