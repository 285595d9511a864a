// Keeping secrets out of memory that was freed.
#pragma once

namespace vorlask {

// Makes the C library fill every heap block from now on as it is freed, so
// that what the libraries under the program free without wiping (the
// toolkit's copies of what it shows, parsers' buffers) does not stay behind
// in the heap. For glibc: glibc fills freed blocks (M_PERTURB) except those
// it keeps in its per-thread caches, which only its start-up settings
// (GLIBC_TUNABLES) turn off, so the program starts itself once more with
// them and sets the environment back as it was for the programs it starts.
// Call it first thing in main(), with main's `argv`, on the main thread
// before any other starts. Where
// the program can't start itself again, fills the blocks glibc does not
// cache; elsewhere (Windows) does nothing.
void wipe_freed_memory(char* argv[]);

}  // namespace vorlask
