/*
 * Lists what the vault check finds and asks for the chosen entry to be opened. refresh() empties
 * the table, runs the check over the session's entries and adds a row for each finding, while ids_
 * takes that finding's entry id in the same order. The button, a double click and the Return keys
 * all end in open_selected(), which turns the selected row's number back into an id and emits it.
 * The view itself neither opens nor changes an entry.
 */
#include "app/qt/health_view.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QShortcut>
#include <QStringList>
#include <QTableWidget>
#include <QVBoxLayout>
#include <array>

#include "app/qt/vault_session.h"
#include "app/qt/vault_widgets.h"
#include "app/vault_views.h"
#include "storage/health.h"
#include "storage/vault.h"

namespace vorlask::app {

HealthView::HealthView(VaultSession& session, QWidget* parent)
    : QWidget(parent), session_(session) {
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(headline(vault_design::kHealthHeadline, this));
  table_ = new QTableWidget(0, static_cast<int>(std::size(vault_design::kHealthColumns)), this);
  table_->setAccessibleName(QString::fromLatin1(vault_design::kHealthHeadline));
  QStringList headers;
  for (const char* header : vault_design::kHealthColumns) {
    headers << QString::fromLatin1(header);
  }
  table_->setHorizontalHeaderLabels(headers);
  read_only_rows(table_);
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  table_->horizontalHeader()->setStretchLastSection(true);
  layout->addWidget(table_, 1);
  summary_ = message_line(this);
  layout->addWidget(summary_);
  auto* row = new QHBoxLayout;
  layout->addLayout(row);
  row->addStretch(1);
  add_button(row, vault_design::kOpenFinding, [this] { open_selected(); });
  add_button(row, vault_design::kBack, [this] {
    clear();
    emit closed();
  });
  connect(table_, &QTableWidget::doubleClicked, this, [this] { open_selected(); });
  // Return and the keypad's Enter are separate keys in Qt. The widget context lets them act only
  // while the table itself has the focus, which is why refresh() ends by giving it the focus.
  for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
    auto* enter = new QShortcut(QKeySequence(key), table_);
    enter->setContext(Qt::WidgetShortcut);
    connect(enter, &QShortcut::activated, this, [this] { open_selected(); });
  }
}

// Clearing first keeps a second call from adding the findings again below the old ones.
void HealthView::refresh() {
  clear();
  const storage::health::Report report =
      storage::health::check(session_.entries(), storage::now_seconds());
  for (const vault_views::Finding& finding : vault_views::findings(
           report, [](std::int64_t seconds) { return local_time(seconds).toStdString(); })) {
    const int at = table_->rowCount();
    table_->insertRow(at);
    const std::array<QString, 3> cells = {QString::fromLatin1(finding.problem),
                                          text_of(finding.title), text_of(finding.detail)};
    // Fills three cells, so kHealthColumns has to name the same three in this order: problem,
    // title, detail.
    for (int column = 0; column < 3; ++column) {
      auto* item = new QTableWidgetItem(cells[static_cast<std::size_t>(column)]);
      item->setToolTip(cells[static_cast<std::size_t>(column)]);
      table_->setItem(at, column, item);
    }
    // Row n belongs to ids_[n]: rows and ids must be added, removed and ordered together.
    ids_.push_back(finding.id);
  }
  summary_->setText(text_of(vault_views::summary(report)));
  if (table_->rowCount() > 0) {
    table_->selectRow(0);
  }
  table_->setFocus();
}

void HealthView::clear() {
  table_->setRowCount(0);
  ids_.clear();
  summary_->clear();
}

void HealthView::open_selected() {
  const QModelIndexList rows = table_->selectionModel()->selectedRows();
  // An empty report leaves nothing selected and ends here. With three ids, row 2 passes and row 3
  // would not.
  if (rows.isEmpty() || static_cast<std::size_t>(rows.first().row()) >= ids_.size()) {
    summary_->setText(QString::fromLatin1(vault_design::kSelectFindingFirst));
    return;
  }
  emit open_requested(ids_[static_cast<std::size_t>(rows.first().row())]);
}

}  // namespace vorlask::app
