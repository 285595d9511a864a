// Texts written out for a person to read, on a terminal or in a window's
// list: what would break the line, or make the text show otherwise than it
// is, written out as an escape.
#pragma once

#include <functional>
#include <string_view>

namespace vorlask::storage {

// Hands `text` to `put` piece by piece, the pieces together being `text`
// with these escaped:
// - line feed, carriage return and tab as \n, \r and \t;
// - the other C0 controls (U+0000 to U+001F) and DEL as \xHH;
// - each byte that is not part of UTF-8 (a stray or missing continuation
//   byte, an overlong form, a surrogate, a value beyond U+10FFFF) as \xHH,
//   so that no terminal decodes it as it pleases;
// - the C1 controls (U+0080 to U+009F), which some terminals obey as
//   commands, and the bidirectional embeddings, overrides and isolates
//   (U+202A to U+202E, U+2066 to U+2069), which would reorder what follows
//   them, as \uHHHH.
// HH and HHHH are small hexadecimal digits. Everything else is passed on as
// it is, a backslash too: the result is for reading, not for decoding back.
// A piece lives only until `put` returns. Takes no copy of `text`, which may
// be a secret.
void write_printable(std::string_view text, const std::function<void(std::string_view)>& put);

}  // namespace vorlask::storage
