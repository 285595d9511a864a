// Compiled with one module's headers in reach and no others': the header it
// names lies either beneath that module (and is found) or above it (and must
// not be).
#include VORLASK_PROBE_HEADER
