/*
 * Runs a check of the vault through the session and lists its findings, one row each, passing the
 * entry behind a chosen row on through open_requested. refresh() submits the check and fills the
 * table from the callback, adding to ids_ in step with the rows, so that a row number is also an
 * index into ids_. clear() empties both together and keeps them matched.
 */
#include "app/qt/health_view.h"

#include <QLabel>
#include <QTableWidget>

#include "app/qt/vault_session.h"
#include "app/qt/vault_widgets.h"
#include "app/vault_views.h"
#include "session/actions.h"

namespace vorlask::app {

HealthView::HealthView(VaultSession& session, QWidget* parent)
    : QWidget(parent), session_(session) {
  const RowsPage page = rows_page(this, vault_design::kHealthHeadline, vault_design::kHealthColumns,
                                  vault_design::kHealthColumnShares, [this] { open_selected(); });
  table_ = page.table;
  summary_ = page.line;
  add_button(page.buttons, vault_design::kOpenFinding, [this] { open_selected(); });
  add_button(page.buttons, vault_design::kBack, [this] {
    clear();
    emit closed();
  });
}

void HealthView::refresh() {
  clear();
  // Over many entries the check takes its time: it runs on the session's
  // worker, and the rows come when it is done.
  session_.submit(session::Check{}, [this](session::Outcome& outcome) {
    if (!isVisible() || !outcome.report) {
      return;  // left meanwhile
    }
    // Two refreshes may be waiting at once: without this second clearing, the later report's rows
    // would be appended to the earlier one's.
    clear();
    for (const vault_views::Finding& finding :
         vault_views::findings(*outcome.report, local_time_text)) {
      add_row(table_, {QString::fromLatin1(finding.problem), text_of(finding.title),
                       text_of(finding.detail)});
      ids_.push_back(finding.id);
    }
    summary_->setText(text_of(vault_views::summary(*outcome.report)));
    if (table_->rowCount() > 0) {
      table_->selectRow(0);
    }
    table_->setFocus();
  });
}

void HealthView::clear() {
  table_->setRowCount(0);
  ids_.clear();
  summary_->clear();
}

void HealthView::open_selected() {
  const int row = selected_row(table_);
  // A negative row means that nothing is selected; the upper bound keeps the index inside ids_.
  if (row < 0 || static_cast<std::size_t>(row) >= ids_.size()) {
    summary_->setText(QString::fromLatin1(vault_design::kSelectFindingFirst));
    return;
  }
  emit open_requested(ids_[static_cast<std::size_t>(row)]);
}

}  // namespace vorlask::app
