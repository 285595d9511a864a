// vorlask.exe: the window on Windows.
#include <windows.h>

#include <exception>
#include <iostream>

#include "app/win32/main_window.h"
#include "generator/randomizer.h"

// Returns the window loop's exit status, or prints what a std::exception says to standard error
// and returns 1.
int main() {
  vorlask::Randomizer::banner();
  try {
    return vorlask::app::run_main_window(GetModuleHandleW(nullptr), SW_SHOWDEFAULT);
  } catch (const std::exception& e) {
    std::cerr << "vorlask: " << e.what() << std::endl;
  }
  return 1;
}
