#include "storage/json_text.h"

#include <limits>
#include <string>
#include <vector>

#include "common/secret.h"
#include "storage/errors.h"
#include "storage/utf8.h"

namespace vorlask::storage::json_text {
namespace {

using TextAdapter = decltype(nlohmann::detail::input_adapter(std::string_view()));
using TextParser = nlohmann::detail::parser<Json, TextAdapter>;
using TextLexer = nlohmann::detail::lexer<Json, TextAdapter>;

// nlohmann's lexer copies each token it reads, texts included, into a
// std::vector on the standard allocator (token_string, for the messages of
// its errors), which it grows with the longest token and frees unwiped. That
// vector, and the parser's lexer, are private; C++ lets an explicit
// instantiation name private members, which is how Reach hands out pointers
// to them, one tag for each.
struct LexerOfParser {
  using Type = TextLexer TextParser::*;
  friend Type member(LexerOfParser);
};
struct TokenOfLexer {
  using Type = std::vector<char> TextLexer::*;
  friend Type member(TokenOfLexer);
};
template <typename Tag, typename Tag::Type kMember>
struct Reach {
  friend typename Tag::Type member(Tag /*tag*/) { return kMember; }
};
template struct Reach<LexerOfParser, &TextParser::m_lexer>;
template struct Reach<TokenOfLexer, &TextLexer::token_string>;

// Wipes the lexer's copy of tokens, all of its room, when it goes.
class WipeTokens {
 public:
  explicit WipeTokens(std::vector<char>& tokens) : tokens_(tokens) {}
  ~WipeTokens() {
    tokens_.resize(tokens_.capacity());  // no allocation: it fits
    wipe(tokens_.data(), tokens_.size());
  }
  WipeTokens(const WipeTokens&) = delete;
  WipeTokens& operator=(const WipeTokens&) = delete;

 private:
  std::vector<char>& tokens_;
};

}  // namespace

bool parse(std::string_view input, Reader& reader) {
  // Making the parser reads the first token: a bracket, in every text this
  // program parses, so nothing that needs wiping.
  TextParser parser(nlohmann::detail::input_adapter(input), nullptr, true, false);
  std::vector<char>& tokens = (parser.*member(LexerOfParser{})).*member(TokenOfLexer{});
  // Room for the longest token there can be, so that the copy never moves
  // to a larger block, which would free the one before unwiped.
  tokens.reserve(input.size() + 1);
  const WipeTokens wipe(tokens);
  return parser.sax_parse(&reader, true);
}

bool parse(std::istream& input, Reader& reader) {
  auto adapter = nlohmann::detail::input_adapter(input);
  return nlohmann::detail::parser<Json, decltype(adapter)>(std::move(adapter), nullptr, true, false)
      .sax_parse(&reader, true);
}

bool append_string(SecretText& out, std::string_view text) {
  constexpr std::string_view kHex = "0123456789abcdef";
  const auto escape = [&](char32_t unit) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) {
      out += kHex[(unit >> shift) & 0xFu];
    }
  };
  out += '"';
  const auto plain = [](char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; };
  for (std::size_t i = 0; i < text.size();) {
    if (plain(text[i])) {  // the common case: a run copied at once
      std::size_t end = i + 1;
      while (end < text.size() && plain(text[end])) {
        ++end;
      }
      out.append(text.data() + i, end - i);
      i = end;
      continue;
    }
    const std::optional<char32_t> code = utf8::next(text, i);
    if (!code) {
      return false;
    }
    if (*code == '"' || *code == '\\') {
      out += '\\';
      out += static_cast<char>(*code);
    } else if (*code >= 0x10000) {
      escape(0xD800 + ((*code - 0x10000) >> 10));
      escape(0xDC00 + ((*code - 0x10000) & 0x3FFu));
    } else {
      escape(*code);
    }
  }
  out += '"';
  return true;
}

// Runs before each value. A value after a key follows its colon and takes no comma, since key()
// has already written the one for the pair; in an array, each value but the first takes one.
void ValueWriter::separate() {
  started_ = true;
  if (after_key_) {
    after_key_ = false;
  } else if (!open_.empty()) {
    if (open_.back()) {
      out_ += ',';
    }
    open_.back() = true;
  }
}

void ValueWriter::literal(std::string_view text) {
  separate();
  out_ += text;
}

void ValueWriter::string(std::string_view text) {
  separate();
  append_string(out_, text);
}

void ValueWriter::start(char bracket) {
  separate();
  out_ += bracket;
  // Pushed after separate(), so that the mark set there belongs to the enclosing bracket and the
  // new one starts out empty.
  open_.push_back(false);
}

void ValueWriter::key(std::string_view name) {
  if (open_.back()) {
    out_ += ',';
  }
  open_.back() = true;
  append_string(out_, name);
  out_ += ':';
  after_key_ = true;
}

void ValueWriter::end(char bracket) {
  out_ += bracket;
  open_.pop_back();
}

void Reader::fail(const std::string& problem) const {
  throw VaultFormatError(where_, problem_prefix_ + problem);
}

void Reader::keep_unknown(SecretText& out, std::string_view name) {
  out += ',';
  append_string(out, name);
  out += ':';
  unknown_.emplace(out);
}

bool Reader::literal(std::string_view text, const char* what) {
  if (unknown_) {
    unknown_->literal(text);
    // A literal standing alone completes the value at once; one inside a kept array or object
    // leaves brackets open, and the writer stays.
    if (unknown_->done()) {
      unknown_.reset();
    }
    return true;
  }
  on_other(what);
  return true;
}

bool Reader::number_integer(std::int64_t number) {
  if (unknown_) {
    return literal(std::to_string(number), "");
  }
  on_integer(number);
  return true;
}

bool Reader::number_unsigned(std::uint64_t number) {
  if (unknown_) {
    return literal(std::to_string(number), "");
  }
  // Numbers above 2^63 - 1 don't fit on_integer(), so they are reported as a value of another
  // kind. In a kept value they are written in full, as the branch above runs first.
  if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    on_other("a number");
  } else {
    on_integer(static_cast<std::int64_t>(number));
  }
  return true;
}

bool Reader::number_float(double /*number*/, const SecretText& text) {
  return literal(text, "a number");
}

bool Reader::string(SecretText& text) {
  if (unknown_) {
    unknown_->string(text);
    if (unknown_->done()) {
      unknown_.reset();
    }
    return true;
  }
  on_string(text);
  return true;
}

bool Reader::binary(Json::binary_t& /*bytes*/) { fail("it holds bytes where JSON has none"); }

bool Reader::start(char bracket) {
  // Counted before the switch, so brackets inside kept values add to the document's depth: the
  // 32nd level passes, the 33rd throws.
  if (++depth_ > kMaxDepth) {
    fail("it is nested more than " + std::to_string(kMaxDepth) + " levels deep");
  }
  if (unknown_) {
    unknown_->start(bracket);
  } else {
    on_start(bracket);
  }
  return true;
}

bool Reader::key(SecretText& name) {
  if (unknown_) {
    unknown_->key(name);
  } else {
    on_key(name);
  }
  return true;
}

bool Reader::end(char bracket) {
  --depth_;
  if (unknown_) {
    unknown_->end(bracket);
    if (unknown_->done()) {
      unknown_.reset();
    }
  } else {
    on_end(bracket);
  }
  return true;
}

bool Reader::parse_error(std::size_t /*position*/, const std::string& /*last_token*/,
                         const nlohmann::detail::exception& /*error*/) {
  // What the parser saw stays untold: it may be a secret.
  fail("it is not JSON");
}

}  // namespace vorlask::storage::json_text
