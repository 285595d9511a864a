// The quick password: 20 characters picked from a fixed table by digits of
// numbers from a pool that the digit mixer fills.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/desktop.h"

namespace vorlask::generator {

inline constexpr int kPoolSize = 777;
inline constexpr std::int64_t kRawMaximum = 77'777'770'000'000;
inline constexpr int kRounds = 20;

// The character table: 99 entries, positions 0 to 98. An index of 99 finds
// no entry.
inline constexpr std::string_view kCharacterTable =
    "zk7eufopql"
    "dwy9bte6j6"
    "n3gczytasc"
    "ivxmwnry;h"
    "JA4$,/NWFM"
    "G5{*>K)<:#"
    "[P} 2R7IDT"
    "C0HV+XO%Z!"
    "@Y^B&(_-=S"
    "7Q]1L.?7E";
static_assert(kCharacterTable.size() == 99);

inline constexpr std::string_view kWarningTitle = "Warning:";
inline constexpr std::string_view kWarningText =
    "This may take a minute depending on the speed on your processor. Please do not click anything "
    "on the application while the process takes place, it may slow down or crash the application. "
    "Please be patient. Thank you.";
inline constexpr std::string_view kResultTitle = "Password: ";
// What the user is told when a run fails: no result box follows, and the
// clipboard must not be mistaken for a new password.
inline constexpr std::string_view kFailedText =
    "The password run failed, so no new password was made. The clipboard is unchanged. Press the "
    "button again to make a new password.";

// Runs the scheme once: fills a pool of kPoolSize products from raw draws
// through Randomizer::_Randomize, then makes kRounds rounds, each appending one
// table character or, for index 99, nothing. Returns the password (at most
// kRounds characters). Throws what the mixer and the random source throw: a
// raw number too short for the mixer's offset, or a drawn product of 0.
std::string quick_password();

// The clipboard text for `password`: one space, then the password.
std::string clipboard_text(std::string_view password);

// The result box's text for `clipboard`: a space, the clipboard text, a
// space, and "  copied to clipboard!".
std::string result_text(std::string_view clipboard);

// The Quick Password action: shows the warning box, runs quick_password(),
// puts the clipboard text on the clipboard, then shows the result box (in the
// monospace font). A
// failure leaves the clipboard as it was and shows no result box; it reaches
// the caller.
void gen_pw(desktop::Desktop& desktop);

}  // namespace vorlask::generator
