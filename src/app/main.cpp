// vorlask: the window.
#include "app/program.h"

#include "common/core_dumps.h"

int main(int /*argc*/, char* argv[]) {
  vorlask::disable_core_dumps();
  return vorlask::app::run(argv[0]);
}
