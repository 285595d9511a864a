// vorlask: the window.
#include "app/program.h"

#include "common/core_dumps.h"
#include "common/freed_memory.h"

// Turns on freed-memory wiping and turns off core dumps before run() starts, whose result becomes
// the exit status.
int main(int /*argc*/, char* argv[]) {
  vorlask::wipe_freed_memory(argv);
  vorlask::disable_core_dumps();
  return vorlask::app::run(argv[0]);
}
