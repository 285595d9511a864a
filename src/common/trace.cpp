#include "common/trace.h"

#include <iostream>

namespace vorlask::trace {
namespace {

std::ostream*& sink() {
  static std::ostream* current = &std::cout;
  return current;
}

}  // namespace

void write(std::string_view text) {
  if (std::ostream* out = sink()) {
    *out << text << '\n' << std::flush;  // progress is read live
  }
}

bool enabled() { return sink() != nullptr; }

Redirect::Redirect(std::ostream* sink_to) : previous_(sink()) { sink() = sink_to; }

Redirect::~Redirect() { sink() = previous_; }

}  // namespace vorlask::trace
