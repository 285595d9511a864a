#include "generator/quick_password.h"

#include <charconv>
#include <vector>

#include "common/rng.h"
#include "common/trace.h"
#include "generator/randomizer.h"

namespace vorlask::generator {
namespace {

constexpr int kNoEntryIndex = 99;

// Traces the count of entries equal to `wanted`: the running count at each
// match, as a walk from the first entry to the last would, then the total.
// The count serves the trace alone, so it is skipped when the trace goes
// nowhere.
void trace_matches(const std::vector<std::int32_t>& pool, std::int32_t wanted) {
  if (!trace::enabled()) {
    return;
  }
  int count = 0;
  for (const std::int32_t entry : pool) {
    count += entry == wanted ? 1 : 0;
  }
  for (int running = 1; running <= count; ++running) {
    trace::write("\nMatch - Count:" + std::to_string(running) + " \n");
  }
  trace::write("\nFinal number of matches: " + std::to_string(count) + " ");
  if (count == 1) {
    trace::write("This number is the only one of its kind in the pool.");
  }
}

std::vector<std::int32_t> fill_pool() {
  std::vector<std::int32_t> pool;
  pool.reserve(kPoolSize);
  for (int i = 0; i < kPoolSize; ++i) {
    const std::int64_t raw = rng::uniform(0, kRawMaximum);
    std::array<char, 20> text;  // plain decimal, no sign: up to 19 digits
    const auto end = std::to_chars(text.data(), text.data() + text.size(), raw).ptr;
    pool.push_back(Randomizer::_Randomize({text.data(), end}).front());
  }
  return pool;
}

// One round: picks a pool number and reads two of its digits as a table
// index. Returns the character found, or nothing for index 99.
std::string_view pick(const std::vector<std::int32_t>& pool) {
  trace::write("\n--- Next round ---");
  trace::write("Picking a number from the pool at random.");
  trace::write("The pick is random so that no one can tell which number is used.");
  trace::write("Two of its digits, picked at random, point into the character table.");
  trace::write("A digit 0 in front is replaced, as the table's first ten are never used.");
  trace::write("Picking now...");

  const auto position = static_cast<std::size_t>(rng::uniform(0, kPoolSize - 1));
  const std::int32_t number = pool[position];
  trace_matches(pool, number);

  const std::string digits = std::to_string(number);
  const auto last = static_cast<std::int64_t>(digits.size()) - 1;
  int first = digits[static_cast<std::size_t>(rng::uniform(0, last))] - '0';
  if (first == 0) {
    first = static_cast<int>(rng::uniform(1, last));
  }
  const int second = digits[static_cast<std::size_t>(rng::uniform(0, last))] - '0';
  const int index = first * 10 + second;
  if (index == kNoEntryIndex) {
    return {};
  }
  return kCharacterTable.substr(static_cast<std::size_t>(index), 1);
}

}  // namespace

std::string quick_password() {
  std::string password;
  trace::write("\n=== Quick password ===");
  trace::write("Filling the number pool through the Randomizer.");
  trace::write("This is the slow part; please wait.");

  const std::vector<std::int32_t> pool = fill_pool();

  trace::write("\nThe number pool is full.");
  trace::write("Picking the password's characters from the pool.");
  for (int round = 0; round < kRounds; ++round) {
    password += pick(pool);
  }
  return password;
}

std::string clipboard_text(std::string_view password) {
  std::string text(" ");
  text += password;
  return text;
}

std::string result_text(std::string_view clipboard) {
  std::string text(" ");
  text += clipboard;
  text += " ";
  text += "  copied to clipboard!";
  return text;
}

void gen_pw(desktop::Desktop& desktop) {
  desktop.show_info(std::string(kWarningTitle), std::string(kWarningText));
  const std::string clipboard = clipboard_text(quick_password());
  desktop.put_secret_on_clipboard(clipboard);
  desktop.show_password(std::string(kResultTitle), result_text(clipboard));
}

}  // namespace vorlask::generator
