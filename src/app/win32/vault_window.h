// The vault window on the Win32 API: makes the user's vault, unlocks it,
// lists, finds, copies and edits its entries, and locks it again, as the Qt
// vault window does on Linux, with the same texts and keys
// (vault_design.h). Its pages are sets of child controls, one set shown at
// a time; the vault itself is the session's (vault_session.h).
#pragma once

#include <windows.h>

#include <memory>

namespace vorlask::app {

class VaultWindow {
 public:
  // A top-level window owned by `owner`, hidden until present(). Throws
  // PlatformError when it can't be made.
  explicit VaultWindow(HWND owner);
  ~VaultWindow();
  VaultWindow(const VaultWindow&) = delete;
  VaultWindow& operator=(const VaultWindow&) = delete;

  // Shows the page the vault asks for (make, unlock, or the list when it is
  // unlocked) beside the owner and brings the window to the front.
  void present();

  // Takes `message`, from the program's message loop, when it is input to
  // this window: its keys, and Tab between its controls. Returns whether it
  // took it; else the loop dispatches it as usual.
  bool translate(MSG& message);

 private:
  class Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace vorlask::app
