/*
 * Builds the shared parts of the vault window's pages and turns texts and paths from one side's
 * types into the other's. rows_page() shows how the parts fit: it stacks a headline, a table, a
 * message line and a button row, having the table styled by read_only_rows() and its columns kept
 * in proportion by share_columns(). Widgets get a parent on creation or through their layout, so
 * Qt deletes them with the page. Colours are set by palette on each part, and boxes get theirs
 * from prepare(), being windows of their own.
 */
#include "app/qt/vault_widgets.h"

#include <QBoxLayout>
#include <QDateTime>
#include <QEvent>
#include <QFile>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStringList>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>
#include <vector>

namespace vorlask::app {

// The length is passed along, so the view needs no closing zero byte.
QString text_of(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

namespace {

// Puts `text` in `out` as UTF-8, wiping the copy on the way.
void put_utf8(const QString& text, storage::SecretText& out) {
  QByteArray utf8 = text.toUtf8();
  // size() counts bytes, not characters: "é" is one character in the QString and two bytes here.
  // constData() reads without detaching, so the buffer filled below is the one that held the text.
  out.assign(utf8.constData(), static_cast<std::size_t>(utf8.size()));
  utf8.fill('\0');
}

}  // namespace

// Leaves the field as it is; emptying it is a separate step, clear_secret().
storage::Secret typed(const QLineEdit* field) {
  storage::Secret secret;
  put_utf8(field->text(), secret.text());
  return secret;
}

storage::SecretText secret_of(const QString& text) {
  storage::SecretText secret;
  put_utf8(text, secret);
  return secret;
}

std::filesystem::path path_of(const QString& name) {
  // encodeName() gives the bytes the file system uses for the name, so the path opens the same
  // file the dialog showed.
  return std::filesystem::path(QFile::encodeName(name).toStdString());
}

// Takes seconds since 1970 in UTC: 3600 shows as 1970-01-01 03:00:00 where the clock is two hours
// ahead of UTC.
QString local_time(std::int64_t seconds) {
  return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

std::string local_time_text(std::int64_t seconds) { return local_time(seconds).toStdString(); }

void clear_secret(QLineEdit* field) {
  field->clear();
  // A field switched to show its text goes back to hiding it, so the next password isn't typed in
  // the open.
  field->setEchoMode(QLineEdit::Password);
}

QLabel* headline(const char* text, QWidget* parent) {
  // Read as Latin-1, like the other captions here: a UTF-8 character of two bytes in the design's
  // texts would show as two characters.
  auto* label = new QLabel(QString::fromLatin1(text), parent);
  QPalette colours = label->palette();
  colours.setColor(QPalette::WindowText, qt_colour(vault_design::kHeadline));
  label->setPalette(colours);
  return label;
}

QLabel* message_line(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setWordWrap(true);
  // Messages may carry file names or other outside text; as plain text, "<b>" shows as those three
  // characters instead of being taken for markup.
  label->setTextFormat(Qt::PlainText);
  QPalette colours = label->palette();
  colours.setColor(QPalette::WindowText, qt_colour(vault_design::kMessage));
  label->setPalette(colours);
  // For example, two lines at a spacing of 17 pixels would keep 34 pixels free, even while the
  // label is empty.
  label->setMinimumHeight(vault_design::kMessageLines * label->fontMetrics().lineSpacing());
  return label;
}

// `form` must already sit on its page, which becomes the parent of both widgets. `label` has to
// end in a colon: "&Name:" gives the accessible name "Name", but a label without one would lose
// its last letter.
QLineEdit* add_field(QFormLayout* form, const char* label, bool secret) {
  auto* field = new QLineEdit(form->parentWidget());
  QString name = QString::fromLatin1(label).remove(QLatin1Char('&'));
  name.chop(1);  // the colon
  field->setAccessibleName(name);
  if (secret) {
    field->setEchoMode(QLineEdit::Password);
  }
  auto* caption = new QLabel(QString::fromLatin1(label), form->parentWidget());
  // Makes the letter after "&" in the caption move the keyboard to the field.
  caption->setBuddy(field);
  form->addRow(caption, field);
  return field;
}

// A key that stands alone wins over a letter. With neither, the sequence is empty, which
// add_button() takes as no shortcut.
QKeySequence key_sequence(const vault_design::Keys& keys) {
  using Alone = vault_design::Keys::Alone;
  switch (keys.alone) {
    case Alone::del:
      return QKeySequence(QKeySequence::Delete);
    case Alone::escape:
      return QKeySequence(Qt::Key_Escape);
    case Alone::none:
      break;
  }
  if (keys.letter == 0) {
    return {};
  }
  Qt::KeyboardModifiers modifiers = Qt::ControlModifier;
  if (keys.shift) {
    modifiers |= Qt::ShiftModifier;
  }
  // Qt's codes for letters are their capital ASCII codes, so `letter` must be a capital: 'N' with
  // shift gives Ctrl+Shift+N.
  return QKeySequence(QKeyCombination(modifiers, static_cast<Qt::Key>(keys.letter)));
}

QColor qt_colour(Colour colour) { return QColor(colour.red, colour.green, colour.blue); }

// `row` must already be part of the page's layout: its parent widget is the page that owns the
// button and bounds the shortcut.
QPushButton* add_button(QBoxLayout* row, const vault_design::Action& action,
                        std::function<void()> run) {
  QWidget* page = row->parentWidget();
  auto* button = new QPushButton(QString::fromLatin1(action.text), page);
  button->setAccessibleName(QString::fromLatin1(action.text));
  // Copies `run`; the shortcut further down moves it away, so this connection has to come first.
  QObject::connect(button, &QPushButton::clicked, button, run);
  const QKeySequence keys = key_sequence(action.keys);
  if (!keys.isEmpty()) {
    const QString shown = keys.toString(QKeySequence::NativeText);
    button->setToolTip(shown);
    button->setAccessibleDescription(QStringLiteral("Shortcut: ") + shown);
    auto* shortcut = new QShortcut(keys, page);
    // Works while the keyboard is on the page or in a widget inside it, so pages in one window can
    // use the same keys.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    // A button held while the vault is busy holds its keys too.
    QObject::connect(shortcut, &QShortcut::activated, button, [button, run = std::move(run)] {
      if (button->isEnabled()) {
        run();
      }
    });
  }
  row->addWidget(button);
  return button;
}

void read_only_rows(QTableView* table) {
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setTabKeyNavigation(false);
  table->setWordWrap(false);
  table->verticalHeader()->hide();
  table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table->setTextElideMode(Qt::ElideMiddle);
  // The rows on the window's black, as its texts are; the headers too.
  QPalette colours = table->palette();
  colours.setColor(QPalette::Base, qt_colour(kBackground));
  colours.setColor(QPalette::AlternateBase, qt_colour(kBackground));
  colours.setColor(QPalette::Text, qt_colour(vault_design::kText));
  colours.setColor(QPalette::Button, qt_colour(kBackground));
  colours.setColor(QPalette::ButtonText, qt_colour(vault_design::kText));
  colours.setColor(QPalette::Window, qt_colour(kBackground));
  colours.setColor(QPalette::WindowText, qt_colour(vault_design::kText));
  table->setPalette(colours);
  table->horizontalHeader()->setPalette(colours);
}

namespace {

// Shares a table's width among its columns anew whenever the table's width
// or its rows change. It belongs to the table's header, which goes before the
// model that a QTableWidget owns: that model tells of its rows going while
// the table is half gone.
class ColumnSharer : public QObject {
 public:
  // Connects to the model the table has now, so the model must be set before, and one set later
  // would not be followed.
  ColumnSharer(QTableView* table, std::span<const int> shares)
      : QObject(table->horizontalHeader()), table_(table), shares_(shares.begin(), shares.end()) {
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->horizontalHeader()->setStretchLastSection(false);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport is watched, not the table: a vertical scroll bar that appears narrows the
    // viewport while the table keeps its size.
    table->viewport()->installEventFilter(this);
    const QAbstractItemModel* model = table->model();
    connect(model, &QAbstractItemModel::rowsInserted, this, [this] { share(); });
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { share(); });
    connect(model, &QAbstractItemModel::modelReset, this, [this] { share(); });
    connect(model, &QAbstractItemModel::layoutChanged, this, [this] { share(); });
    // A longer text in a column of share 0 raises the width that column needs.
    connect(model, &QAbstractItemModel::dataChanged, this, [this] { share(); });
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize) {
      share();
    }
    // The base class returns false, so the viewport still gets its resize event.
    return QObject::eventFilter(watched, event);
  }

 private:
  void share() {
    QHeaderView* header = table_->horizontalHeader();
    // Shares and columns may differ in number; only those that have both are sized.
    const int columns = std::min(static_cast<int>(shares_.size()), header->count());
    std::vector<int> least(static_cast<std::size_t>(columns));
    for (int column = 0; column < columns; ++column) {
      const auto at = static_cast<std::size_t>(column);
      least[at] = header->sectionSizeHint(column);
      if (shares_[at] == 0) {
        // Called through the base class, where sizeHintForColumn() is public; QTableView makes it
        // protected. Example: with a header of 60 pixels and texts of 140, a column of share 0
        // needs 140, one of share 1 only 60.
        const QAbstractItemView* view = table_;
        least[at] = std::max(least[at], view->sizeHintForColumn(column));
      }
    }
    const std::vector<int> widths = vault_design::column_widths(
        table_->viewport()->width(), least, std::span(shares_).first(least.size()));
    for (int column = 0; column < columns; ++column) {
      header->resizeSection(column, widths[static_cast<std::size_t>(column)]);
    }
  }

  QTableView* table_;
  // A copy, as the caller's array need not outlive the call that made this object.
  std::vector<int> shares_;
};

}  // namespace

void share_columns(QTableView* table, std::span<const int> shares) {
  new ColumnSharer(table, shares);  // the table's header owns it
}

void add_row(QTableWidget* table, const std::array<QString, 3>& cells) {
  // The count before the insertion is the index of the new last row.
  const int row = table->rowCount();
  table->insertRow(row);
  for (int column = 0; column < static_cast<int>(cells.size()); ++column) {
    auto* item = new QTableWidgetItem(cells[static_cast<std::size_t>(column)]);
    item->setToolTip(cells[static_cast<std::size_t>(column)]);
    // The table takes ownership of the item.
    table->setItem(row, column, item);
  }
}

int selected_row(const QTableView* table) {
  const QModelIndexList rows = table->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

// `columns` and `shares` go together by position. `choose` can run with no row selected, as Enter
// works in an empty table too, so it has to be ready for selected_row() giving -1.
RowsPage rows_page(QWidget* page, const char* title, std::span<const char* const> columns,
                   std::span<const int> shares, const std::function<void()>& choose) {
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(headline(title, page));
  auto* table = new QTableWidget(0, static_cast<int>(columns.size()), page);
  table->setAccessibleName(QString::fromLatin1(title));
  QStringList headers;
  for (const char* header : columns) {
    headers << QString::fromLatin1(header);
  }
  table->setHorizontalHeaderLabels(headers);
  read_only_rows(table);
  share_columns(table, shares);
  layout->addWidget(table, 1);
  QLabel* line = message_line(page);
  layout->addWidget(line);
  auto* buttons = new QHBoxLayout;
  // Added to the page before it is handed out, so that add_button() finds the page through it. The
  // stretch comes first and pushes the buttons to the right.
  layout->addLayout(buttons);
  buttons->addStretch(1);
  QObject::connect(table, &QTableWidget::doubleClicked, page, choose);
  // Qt tells the main Enter key (Key_Return) from the keypad's (Key_Enter). The shortcut works
  // only while the table itself has the keyboard, so Enter on a button is left alone.
  for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
    auto* enter = new QShortcut(QKeySequence(key), table);
    enter->setContext(Qt::WidgetShortcut);
    QObject::connect(enter, &QShortcut::activated, page, choose);
  }
  return {table, line, buttons};
}

QPalette vault_palette(const QPalette& base) {
  // Starts from `base`, so roles not set here, such as the selection's colours, stay as they were.
  QPalette colours = base;
  colours.setColor(QPalette::Window, qt_colour(kBackground));
  colours.setColor(QPalette::WindowText, qt_colour(vault_design::kText));
  colours.setColor(QPalette::Button, qt_colour(kBackground));
  colours.setColor(QPalette::ButtonText, qt_colour(vault_design::kButtonText));
  return colours;
}

namespace {

// A question box in the window's colours, `fallback` its default button.
void prepare(QMessageBox& box, QMessageBox::StandardButton fallback) {
  // A box is a window of its own: it takes no colours from its parent.
  box.setPalette(vault_palette(box.palette()));
  // `fallback` must be one of the box's own buttons; Qt ignores any other.
  box.setDefaultButton(fallback);
  box.setTextFormat(Qt::PlainText);
}

}  // namespace

QMessageBox::StandardButton ask(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                const QString& question, QMessageBox::StandardButtons buttons,
                                QMessageBox::StandardButton fallback) {
  QMessageBox box(icon, title, question, buttons, parent);
  prepare(box, fallback);
  // exec() runs an event loop of its own until the box closes, so timers and queued tasks still
  // run meanwhile: the vault may have locked by the time the answer is there, and callers should
  // look at the state again.
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

bool ask_discard(QWidget* parent) {
  QMessageBox box(QMessageBox::Question, QString::fromLatin1(vault_design::kDiscardTitle),
                  QString::fromLatin1(vault_design::kDiscardQuestion),
                  QMessageBox::Discard | QMessageBox::Cancel, parent);
  // Only the captions change; the buttons keep their standard identities, so Escape still means
  // Cancel and the comparison below still holds.
  box.button(QMessageBox::Discard)->setText(QString::fromLatin1(vault_design::kDiscard));
  box.button(QMessageBox::Cancel)->setText(QString::fromLatin1(vault_design::kGoBack));
  prepare(box, QMessageBox::Cancel);
  return box.exec() == QMessageBox::Discard;
}

}  // namespace vorlask::app
