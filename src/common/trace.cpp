/*
 * Keeps the trace's destination in one global pointer that redirects swap and put back, so nested
 * ones must end in reverse order.
 */
#include "common/trace.h"

#include <iostream>
#include <utility>

namespace vorlask::trace {

std::ostream* detail::sink = &std::cout;

void detail::write_to_sink(std::string_view text) {
  *sink << text << '\n' << std::flush;  // progress is read live
}

Redirect::Redirect(std::ostream* sink_to) : previous_(std::exchange(detail::sink, sink_to)) {}

Redirect::~Redirect() { detail::sink = previous_; }

}  // namespace vorlask::trace
