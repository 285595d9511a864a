// The blocks that go back to the heap through operator delete, looked at as
// they go for a text that should have been wiped first. The program that
// links freed_blocks.cpp replaces the global operator delete for that, so
// it is a test program of its own.
#pragma once

#include <cstddef>
#include <string_view>

namespace vorlask::freed_blocks {

// From now on, counts the blocks freed while they still hold a part of
// `text` (16 to 64 bytes): any 24 bytes of it in a row, as a buffer reused
// for shorter texts keeps the rest of a longer one. `text` itself must live
// in no block that is freed meanwhile: a literal, or a wiping string.
void watch(std::string_view text);

// Stops counting, and returns how many such blocks were freed since watch().
std::size_t stop();

}  // namespace vorlask::freed_blocks
