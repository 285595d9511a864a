// Keeping secrets out of core files.
#pragma once

namespace vorlask {

// Turns core dumps off for the rest of the process, so that a crash leaves no
// image of its memory (master passwords, keys, entries) on disk: the process
// is marked not dumpable and its core file limit set to 0. Does nothing
// where the system has neither. Throws PlatformError when a call fails.
void disable_core_dumps();

}  // namespace vorlask
