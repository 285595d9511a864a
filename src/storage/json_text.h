// JSON text as the vault writes it: ASCII only, and the values this program
// doesn't know written back from the parser's events, as they were read.
#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/secret.h"

namespace vorlask::storage::json_text {

// Appends `text` as a JSON string in ASCII: other characters as \uXXXX
// escapes (surrogate pairs beyond U+FFFF). Returns false when `text` is not
// UTF-8; `out` then holds part of it.
bool append_string(SecretText& out, std::string_view text);

// The deepest nesting of arrays and objects a reader accepts: far beyond
// what any vault holds, and small enough that a file of brackets is refused
// at once.
inline constexpr int kMaxDepth = 32;

// Writes one JSON value back as text from a parser's events, for members a
// reader doesn't know: each call appends the event's text to `out`.
class ValueWriter {
 public:
  explicit ValueWriter(SecretText& out) : out_(out) {}

  // A number as the parser read it, or true, false or null.
  void literal(std::string_view text);
  void string(std::string_view text);  // text that is UTF-8, as the parser hands it
  void start(char bracket);            // '[' or '{'
  void key(std::string_view name);
  void end(char bracket);  // ']' or '}'

  // Whether the value is written whole: a literal, or every bracket closed.
  bool done() const { return started_ && open_.empty(); }
  // How deep the writer is inside arrays and objects.
  int depth() const { return static_cast<int>(open_.size()); }

 private:
  void separate();

  SecretText& out_;
  std::vector<bool> open_;  // for each open bracket, whether it holds a value yet
  bool after_key_ = false;
  bool started_ = false;
};

// nlohmann's JSON with texts on the wiping allocator, so that the parser's
// own buffer, which holds each text in turn, is wiped too.
using Json = nlohmann::basic_json<std::map, std::vector, SecretText>;

class Reader;

// Runs `reader` over the JSON text `input`, which must be one value and
// nothing after it. Returns false when the text is not JSON (after the
// reader's parse_error()). nlohmann's own sax_parse() can't be used: its
// readers of binary formats assume std::string. The copy of each token that
// the parser's lexer keeps beside its wiped buffer (for its messages) is
// wiped too, so that a text may hold secrets.
bool parse(std::string_view input, Reader& reader);

// The same, reading `input` as it goes, for texts that hold no secret: the
// lexer's copy of each token is freed unwiped.
bool parse(std::istream& input, Reader& reader);

// A reader of JSON as the parser goes through it, without building a tree,
// for documents of objects whose members it knows by name. Derived readers
// see each event in their terms; this base counts the depth (refusing more
// than kMaxDepth) and writes the values of members that a derived reader
// chose to keep unread (keep_unknown()) to their text, passing none of their
// events on.
class Reader : public nlohmann::json_sax<Json> {
 public:
  bool null() final { return literal("null", "null"); }
  bool boolean(bool value) final { return literal(value ? "true" : "false", "true or false"); }
  bool number_integer(std::int64_t number) final;
  bool number_unsigned(std::uint64_t number) final;
  bool number_float(double number, const SecretText& text) final;
  bool string(SecretText& text) final;
  bool binary(Json::binary_t& bytes) final;
  bool start_object(std::size_t /*size*/) final { return start('{'); }
  bool key(SecretText& name) final;
  bool end_object() final { return end('}'); }
  bool start_array(std::size_t /*size*/) final { return start('['); }
  bool end_array() final { return end(']'); }
  bool parse_error(std::size_t position, const std::string& last_token,
                   const nlohmann::detail::exception& error) final;

 protected:
  // Failures are VaultFormatError attributed to `where`, their message
  // `problem_prefix` and then the problem.
  Reader(const char* where, std::string problem_prefix)
      : where_(where), problem_prefix_(std::move(problem_prefix)) {}
  ~Reader() = default;

  // Writes the value that comes next, the member `name`'s, to `out` as
  // `,"name":value`.
  void keep_unknown(SecretText& out, std::string_view name);

  // The events of values that are not kept unread. `what` names a value of
  // another kind for messages ("a text", "null"...).
  virtual void on_string(SecretText& text) = 0;
  virtual void on_integer(std::int64_t number) = 0;
  virtual void on_other(const char* what) = 0;  // null, true, false, a fraction, a huge number
  virtual void on_start(char bracket) = 0;
  virtual void on_key(SecretText& name) = 0;
  virtual void on_end(char bracket) = 0;

  // Throws VaultFormatError: `problem` says what is wrong, never the text it
  // was found in (which may be a secret).
  [[noreturn]] void fail(const std::string& problem) const;

 private:
  bool literal(std::string_view text, const char* what);
  bool start(char bracket);
  bool end(char bracket);

  const char* where_;
  std::string problem_prefix_;
  int depth_ = 0;
  std::optional<ValueWriter> unknown_;
};

}  // namespace vorlask::storage::json_text
