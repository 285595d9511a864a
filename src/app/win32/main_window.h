// The program's one window on the Win32 API: the labels and buttons of
// window_design.h, placed by its layout rule, drawn in their colours.
#pragma once

#include <windows.h>

namespace vorlask::app {

// Shows the window and runs its message loop until QUIT or the close
// control ends it. Returns the program's exit status, 0. Throws
// PlatformError when the window can't be made.
int run_main_window(HINSTANCE instance, int show);

}  // namespace vorlask::app
