// vorlask: the window.
#include "app/program.h"

int main(int /*argc*/, char* argv[]) { return vorlask::app::run(argv[0]); }
