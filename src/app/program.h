// The window program from its start to its end, on either front end: Qt
// (qt/program.cpp) or the Win32 API (win32/main_window.cpp).
#pragma once

namespace vorlask::app {

// Writes the mixer's banner, opens the main window and runs the event loop
// until the user quits. `program_path` is the program's own path, the only
// argument the toolkit sees. Returns the exit status: 0 when the user quit,
// 1 when the window could not be made (one line on standard error says why).
// Where no display can be opened, writes one line saying so to standard
// error and ends the process with exit status 1.
int run(char* program_path);

}  // namespace vorlask::app
