// Test fixtures: a random source that plays a script of draws, and a
// desktop that records what the program asked of it.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "common/desktop.h"
#include "common/rng.h"

namespace vorlask::testing {

// One expected draw: the range the code must ask for, and the value returned.
struct Draw {
  std::int64_t lo;
  std::int64_t hi;
  std::int64_t value;
};

// Routes draws to a script while alive. A draw that asks for another range
// than the script's next one, or a draw past its end, fails the test.
class ScriptedRng {
 public:
  explicit ScriptedRng(std::vector<Draw> script);
  // Draws the script holds but nobody took.
  std::size_t left() const { return script_.size(); }

 private:
  std::int64_t next(std::int64_t lo, std::int64_t hi);

  std::deque<Draw> script_;
  rng::ScopedSource source_;
};

struct Shown {
  std::string title;
  std::string text;
  bool monospace = false;
  bool warning = false;
  bool operator==(const Shown&) const = default;
};

class FakeDesktop : public desktop::Desktop {
 public:
  void show_info(const std::string& title, const std::string& text) override {
    boxes.push_back({title, text});
  }
  void show_warning(const std::string& title, const std::string& text) override {
    boxes.push_back({title, text, false, true});
  }
  void show_password(const std::string& title, const std::string& text) override {
    boxes.push_back({title, text, true});
  }
  void put_secret_on_clipboard(const std::string& text) override { clipboard.push_back(text); }
  void open_url(const std::string& url) override { urls.push_back(url); }

  std::vector<Shown> boxes;
  std::vector<std::string> clipboard;
  std::vector<std::string> urls;
};

}  // namespace vorlask::testing
