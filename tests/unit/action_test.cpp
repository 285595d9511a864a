/*
 * Checks what run_guarded leaves behind after an action throws or succeeds: its return value, the
 * text in the report stream and the boxes recorded by FakeDesktop. Each case hands in the action,
 * a stream and a desktop, then reads the last two back. One form of the call is given the text for
 * the user, as with kToldUser; the other builds that text from the failure itself. BoxlessDesktop
 * covers a failure that happens while the first failure is being shown.
 */
#include "common/action.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/error.h"
#include "scripted_rng.h"

namespace vorlask {
namespace {

using testing::FakeDesktop;
using testing::Shown;

constexpr char kToldUser[] = "It failed. Press the button again.";

TEST(RunGuarded, ReportsWhatFailedAndWhereTellsTheUserThenCarriesOn) {
  std::ostringstream report;
  FakeDesktop desktop;
  EXPECT_FALSE(run_guarded(
      "Quick Password", [] { throw MixerError("Randomizer::_Randomize", "empty payload"); },
      kToldUser, report, desktop));
  EXPECT_EQ(report.str(), "Quick Password failed in Randomizer::_Randomize: empty payload\n");
  EXPECT_EQ(desktop.boxes, (std::vector<Shown>{{"Failed:", kToldUser}}));

  bool ran = false;
  EXPECT_TRUE(run_guarded(
      "Quick Password", [&ran] { ran = true; }, kToldUser, report, desktop));
  EXPECT_TRUE(ran);
  EXPECT_EQ(desktop.boxes.size(), 1u) << "a run that succeeds shows no failure box";
}

// The given FailureBox supplies both the title and the last flag of the recorded box, whichever
// form of run_guarded is used. Without one, the title is "Failed:".
TEST(RunGuarded, ShowsTheFailureBoxItIsGiven) {
  const FailureBox warning{"Password Storage & Management", true};
  FakeDesktop desktop;
  std::ostringstream report;
  EXPECT_FALSE(run_guarded(
      "Export CSV", [] { throw PlatformError("files::replace", "disk full"); }, report, desktop,
      warning));
  EXPECT_FALSE(run_guarded(
      "Unlock", [] { throw PlatformError("vault::unlock", "damaged"); }, kToldUser, report, desktop,
      warning));
  EXPECT_EQ(desktop.boxes,
            (std::vector<Shown>{
                {"Password Storage & Management", "Export CSV failed: disk full", false, true},
                {"Password Storage & Management", kToldUser, false, true}}));
}

TEST(RunGuarded, ReportsForeignExceptions) {
  std::ostringstream report;
  FakeDesktop desktop;
  EXPECT_FALSE(run_guarded(
      "Visit Website", [] { throw std::bad_alloc(); }, kToldUser, report, desktop));
  // rfind with position 0 can match only at the start, so this is a prefix test. The rest is the
  // text of std::bad_alloc, which differs between standard libraries.
  EXPECT_EQ(report.str().rfind("Visit Website failed: ", 0), 0u) << report.str();
  EXPECT_EQ(desktop.boxes.size(), 1u);
}

TEST(RunGuarded, TheReasonVariantTellsTheUserWhatFailedInTheFailuresOwnWords) {
  struct Case {
    std::function<void()> action;
    std::string box;
  };
  // The three actions throw a project error, a plain standard exception and an int. The int has no
  // what() to quote, so a fixed phrase stands in for the reason.
  const std::vector<Case> cases = {
      {[] { throw PlatformError("storage::change", "cannot write /v/vault.json: No space left"); },
       "Save failed: cannot write /v/vault.json: No space left"},
      {[] { throw std::runtime_error("odd"); }, "Save failed: odd"},
      {[] { throw 7; }, "Save failed: an unknown failure"},
  };
  for (const Case& c : cases) {
    std::ostringstream report;
    FakeDesktop desktop;
    EXPECT_FALSE(run_guarded("Save", c.action, report, desktop));
    EXPECT_EQ(desktop.boxes, (std::vector<Shown>{{"Failed:", c.box}}));
    EXPECT_EQ(report.str().rfind("Save failed", 0), 0u) << report.str();
  }
  FakeDesktop desktop;
  std::ostringstream report;
  EXPECT_TRUE(run_guarded(
      "Save", [] {}, report, desktop));
  EXPECT_TRUE(desktop.boxes.empty());
}

// A desktop whose boxes can't be shown, as when the display went away.
class BoxlessDesktop : public FakeDesktop {
 public:
  // Throws before anything is recorded, so the report is the one place where the outcome can be
  // seen.
  void show_info(const std::string& /*title*/, const std::string& /*text*/) override {
    throw PlatformError("QtDesktop::show_info", "no display");
  }
};

TEST(RunGuarded, ABoxThatCannotBeShownIsReportedToo) {
  std::ostringstream report;
  BoxlessDesktop desktop;
  EXPECT_FALSE(run_guarded(
      "Quick Password", [] { throw RangeError("rng::uniform", "empty range 1 to 0"); }, kToldUser,
      report, desktop));
  // The order matters: the action's own failure is reported first and the box's after it, and the
  // second exception must not escape run_guarded.
  EXPECT_EQ(report.str(),
            "Quick Password failed in rng::uniform: empty range 1 to 0\n"
            "The failure box of Quick Password failed in QtDesktop::show_info: no display\n");
}

}  // namespace
}  // namespace vorlask
