/*
 * Turns entries, a health report and a document's trash into texts and table rows, changing none
 * of them. Each row carries its entry's id beside the display texts, so a caller can act on the
 * entry without looking it up by title. Times become text through the caller's local_time
 * function, which keeps this code free of any platform's calendar.
 */
#include "app/vault_views.h"

#include "app/vault_design.h"
#include "session/actions.h"
#include "storage/errors.h"
#include "storage/otp.h"
#include "storage/printable.h"

namespace vorlask::app::vault_views {

storage::SecretText list_text(std::string_view text) {
  storage::SecretText shown;
  shown.reserve(text.size());
  // The pieces go straight into the wiping string, with no ordinary string between. Escapes can
  // make the result longer than the reserved size, which is only a starting capacity.
  storage::write_printable(text, [&shown](std::string_view piece) { shown += piece; });
  return shown;
}

std::string code_line(const storage::Entry& entry, std::int64_t now) {
  if (entry.otp.empty()) {
    return "";
  }
  std::string line = "One-time code of ";
  line += session::in_quotes(entry.title);
  try {
    // Parsing comes before the colon is added, so a rejected setting still reads as one sentence:
    // One-time code of "Mail" can't be made, then the reason. Exceptions other than OtpError pass
    // to the caller.
    const storage::otp::Parameters parameters = storage::otp::parse(entry.otp);
    line += ": ";
    line += storage::otp::code(parameters, now).text();
    line += " (";
    line += std::to_string(storage::otp::seconds_left(parameters, now));
    line += " s left)";
  } catch (const storage::OtpError& e) {
    line += " can't be made: ";
    line += e.reason();
    line += '.';
  }
  return line;
}

std::vector<Finding> findings(const storage::health::Report& report,
                              const std::function<std::string(std::int64_t)>& local_time) {
  std::vector<Finding> rows;
  for (const std::vector<storage::health::Named>& group : report.reused) {
    for (const storage::health::Named& entry : group) {
      std::string others;
      // Each member of a group gets its own row naming the rest: for A, B and C, the row of A
      // says: also in "B", "C". Ids are compared, not titles, so a different entry with the same
      // title is still named.
      for (const storage::health::Named& other : group) {
        if (other.id != entry.id) {
          others += others.empty() ? "also in " : ", ";
          others += session::in_quotes(other.title);
        }
      }
      rows.push_back({"Reused password", entry.id, storage::printable(entry.title), others});
    }
  }
  for (const storage::health::Weak& weak : report.weak) {
    rows.push_back({"Weak password", weak.entry.id, storage::printable(weak.entry.title),
                    storage::health::guesses_text(weak.log10_guesses)});
  }
  for (const storage::health::Old& old : report.old) {
    rows.push_back({"Unchanged for over a year", old.entry.id, storage::printable(old.entry.title),
                    "set " + local_time(old.since)});
  }
  for (const storage::health::Named& entry : report.http) {
    rows.push_back(
        {"http:// address", entry.id, storage::printable(entry.title), "its URL is not encrypted"});
  }
  return rows;
}

std::string summary(const storage::health::Report& report) {
  const std::string found = storage::health::counts(report);
  std::string line = found.empty() ? "Nothing was found." : "Found " + found + ".";
  // Without an estimate an empty list of weak passwords proves nothing, so this is added even
  // after "Nothing was found."
  if (!report.strength_estimated) {
    line += " Weak passwords were not looked for: this build has no strength estimate.";
  }
  return line;
}

std::vector<Trashed> trashed(const storage::Document& document,
                             const std::function<std::string(std::int64_t)>& local_time) {
  std::vector<Trashed> rows;
  for (const storage::Deletion* record : storage::trash(document)) {
    // The kept version is read without a test, so this relies on storage::trash() returning only
    // records that still have one.
    rows.push_back({record->id, std::string(record->trashed->title),
                    std::string(record->trashed->username), local_time(record->deleted)});
  }
  return rows;
}

}  // namespace vorlask::app::vault_views
