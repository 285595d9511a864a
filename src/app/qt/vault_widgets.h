// What the vault window's pages share: texts between Qt and the core, and
// their captions, fields, buttons and boxes in the window's design.
#pragma once

#include <QKeySequence>
#include <QMessageBox>
#include <QString>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "app/vault_design.h"
#include "storage/entries.h"

class QBoxLayout;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTableWidget;
class QWidget;

namespace vorlask::app {

QString text_of(std::string_view text);

// A line edit's text, a password, for the core: the UTF-8 copy on the way
// is wiped.
storage::Secret typed(const QLineEdit* field);

// `text` as an entry's text; the UTF-8 copy on the way is wiped.
storage::SecretText secret_of(const QString& text);

// A file name from a file dialog, for the core.
std::filesystem::path path_of(const QString& name);

// A version's time, in local time as the clock on the desktop shows it.
QString local_time(std::int64_t seconds);
// As local_time(), for the core's rows of tables.
std::string local_time_text(std::int64_t seconds);

// Empties a field that held a secret.
void clear_secret(QLineEdit* field);

// A page's yellow headline.
QLabel* headline(const char* text, QWidget* parent);

// A label for notes and problems; screen readers announce its text. It keeps
// room for vault_design::kMessageLines lines, so that what is under it stays
// in its place whether it says something or not.
QLabel* message_line(QWidget* parent);

// A labelled line edit in `form`, named for screen readers by its label.
QLineEdit* add_field(QFormLayout* form, const char* label, bool secret);

// The keys of `keys`, as Qt names them.
QKeySequence key_sequence(const vault_design::Keys& keys);

// A colour of the design.
QColor qt_colour(Colour colour);

// Makes `table` a list of rows to read and choose from: one whole row
// selected at a time, nothing edited in place, no row numbers, and Tab leaves
// it; in the window's colours, texts too long for their cells shortened in
// the middle.
void read_only_rows(QTableView* table);

// Keeps `table`'s columns sharing its width as vault_design::column_widths()
// shares it, `shares` one per column, whenever its width or its rows change:
// a column needs at least its header, and one of share 0 its texts too.
void share_columns(QTableView* table, std::span<const int> shares);

// Adds a row of `cells` at the end of `table`, each cell's text its tooltip
// too, as a cell may be too narrow for it.
void add_row(QTableWidget* table, const std::array<QString, 3>& cells);

// The row selected in `table`, or -1 for none.
int selected_row(const QTableView* table);

// A page of rows to choose from: a headline over a table, a line under the
// table for what the page says, and a row of buttons at the bottom right,
// which add_button() fills.
struct RowsPage {
  QTableWidget* table;
  QLabel* line;
  QBoxLayout* buttons;
};
// Lays out `page` as a page of rows under `title`, which names the table for
// screen readers too; its columns are headed `columns` and share its width by
// `shares`, and Enter or a double-click in it runs `choose`.
RowsPage rows_page(QWidget* page, const char* title, std::span<const char* const> columns,
                   std::span<const int> shares, const std::function<void()>& choose);

// A button for `action` that runs `run` when pressed, or when the action's
// keys are pressed anywhere on its page while it is enabled. The keys show in
// its tooltip and description.
QPushButton* add_button(QBoxLayout* row, const vault_design::Action& action,
                        std::function<void()> run);

// The vault window's colours: white and green on black.
QPalette vault_palette(const QPalette& base);

// Asks `question` in a box over `parent`, in the window's colours, and
// returns the button pressed; `fallback` is the default button.
QMessageBox::StandardButton ask(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                const QString& question, QMessageBox::StandardButtons buttons,
                                QMessageBox::StandardButton fallback);

// Asks whether the texts typed and not saved may go: true for Discard, false
// for Go back (the default, and Escape).
bool ask_discard(QWidget* parent);

}  // namespace vorlask::app
