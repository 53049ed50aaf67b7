#include "ui/settings/RulesPane.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>

#include "ui/settings/EditableTable.h"
#include "ui/settings/StoreFileCheck.h"

namespace murmurly::ui {

namespace {
constexpr int kIdRole = Qt::UserRole + 1;

QTableWidgetItem* readOnly(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}
}  // namespace

RulesPane::RulesPane(SettingsServices& services) : SettingsPane(services, QStringLiteral("Rules")) {
    addText(QStringLiteral("Your replacement dictionary is applied last, so names and product names come out "
                           "spelled your way."));
    editing_ = new QWidget(this);
    auto* column = new QVBoxLayout(editing_);
    column->setContentsMargins(0, 0, 0, 0);

    auto* addRow = new QHBoxLayout;
    from_ = new QLineEdit(editing_);
    from_->setAccessibleName(QStringLiteral("Replace"));
    from_->setPlaceholderText(QStringLiteral("Replace (as heard)"));
    to_ = new QLineEdit(editing_);
    to_->setAccessibleName(QStringLiteral("With"));
    to_->setPlaceholderText(QStringLiteral("With (as you write it)"));
    add_ = new QPushButton(QStringLiteral("Add rule"), editing_);
    addRow->addWidget(from_, 1);
    addRow->addWidget(to_, 1);
    addRow->addWidget(add_);
    column->addLayout(addRow);

    table_ = new EditableTable(0, 5, editing_);
    table_->setAccessibleName(QStringLiteral("Replacement rules"));
    table_->setHorizontalHeaderLabels({QStringLiteral("Replace"), QStringLiteral("With"), QStringLiteral("Match case"),
                                       QStringLiteral("Source"), QStringLiteral("Hits")});
    auto* header = table_->horizontalHeader();
    header->setSectionResizeMode(fromColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(toColumn, QHeaderView::Stretch);
    for (int c : {int(caseColumn), int(learnedColumn), int(hitsColumn)}) header->setSectionResizeMode(c, QHeaderView::Interactive);
    table_->verticalHeader()->hide();
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::SelectedClicked);
    column->addWidget(table_, 3);

    auto* buttons = new QHBoxLayout;
    remove_ = new QPushButton(QStringLiteral("Remove"), editing_);
    undo_ = new QPushButton(QStringLiteral("Undo Remove"), editing_);
    undo_->setEnabled(false);
    forgetLearned_ = new QPushButton(QStringLiteral("Forget Learned Rules"), editing_);
    buttons->addWidget(remove_);
    buttons->addWidget(undo_);
    buttons->addStretch(1);
    buttons->addWidget(forgetLearned_);
    column->addLayout(buttons);

    auto* skippedTitle = new QLabel(QStringLiteral("Corrections not learned"), editing_);
    QFont bold = skippedTitle->font();
    bold.setBold(true);
    skippedTitle->setFont(bold);
    column->addWidget(skippedTitle);
    auto* skippedNote = new QLabel(QStringLiteral("Fixes you made after a dictation that were not learned, and why. "
                                                  "Add one as a rule if it was a real mishearing."),
                                   editing_);
    skippedNote->setWordWrap(true);
    column->addWidget(skippedNote);
    skipped_ = new QTableWidget(0, 3, editing_);
    skipped_->setAccessibleName(QStringLiteral("Corrections not learned"));
    skipped_->setHorizontalHeaderLabels({QStringLiteral("Heard"), QStringLiteral("Fixed to"), QStringLiteral("Why not")});
    skipped_->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    skipped_->verticalHeader()->hide();
    skipped_->setSelectionBehavior(QAbstractItemView::SelectRows);
    skipped_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    column->addWidget(skipped_, 1);
    addSkipped_ = new QPushButton(QStringLiteral("Add as rule"), editing_);
    auto* skippedButtons = new QHBoxLayout;
    skippedButtons->addWidget(addSkipped_);
    skippedButtons->addStretch(1);
    column->addLayout(skippedButtons);
    layout_->addWidget(editing_, 1);

    status_ = addText(QString());
    status_->setAccessibleName(QStringLiteral("Rules status"));

    connect(add_, &QPushButton::clicked, this, [this] { addRule(); });
    connect(to_, &QLineEdit::returnPressed, this, [this] { addRule(); });
    connect(remove_, &QPushButton::clicked, this, [this] { removeSelected(); });
    connect(undo_, &QPushButton::clicked, this, [this] { undo(); });
    connect(forgetLearned_, &QPushButton::clicked, this, [this] {
        s_.rules.removeAllLearned();
        refresh();
    });
    connect(addSkipped_, &QPushButton::clicked, this, [this] { addSkippedAsRule(); });
    auto* del = new QShortcut(QKeySequence::Delete, table_);
    del->setContext(Qt::WidgetShortcut);
    connect(del, &QShortcut::activated, this, [this] { removeSelected(); });
    auto* undoKey = new QShortcut(QKeySequence::Undo, this);
    undoKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(undoKey, &QShortcut::activated, this, [this] { undo(); });
    table_->onEditorClosed = [this] {
        if (refreshPending_) QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
    };
    connect(table_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (filling_) return;
        const std::string id = ss(table_->item(item->row(), fromColumn)->data(kIdRole).toString());
        if (item->column() == caseColumn) {
            s_.rules.setCaseSensitive(id, item->checkState() == Qt::Checked);
        } else if (item->column() == fromColumn) {
            s_.rules.update(id, ss(item->text()), std::nullopt);
        } else if (item->column() == toColumn) {
            s_.rules.update(id, std::nullopt, ss(item->text()));
        }
        // Not from inside the item's own signal: refresh() replaces the items.
        QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
    });

    observe(notifications::rulesChanged);
    observe(notifications::skippedChanged);
}

void RulesPane::refresh() {
    // Not under the user's typing: the edit's end brings the redraw.
    if (table_->editing()) {
        refreshPending_ = true;
        return;
    }
    refreshPending_ = false;
    // The store reads the file once; the check only says what is wrong when the store could not.
    s_.rules.syncFromDisk();
    std::optional<std::string> problem;
    if (s_.rules.fileUnreadable()) {
        problem = StoreFileCheck::rulesProblem(s_.rules.url())
                      .value_or(s_.rules.url().filename().string() + " couldn't be read.");
    }
    setProblem(problem);
    editing_->setEnabled(!problem);
    const auto rules = s_.rules.rules();

    filling_ = true;
    table_->setUpdatesEnabled(false);
    const bool resized = table_->rowCount() != static_cast<int>(rules.size());
    table_->setRowCount(static_cast<int>(rules.size()));
    // Cells that exist are changed only where their text differs: a redraw after one edit
    // touches one row, not all of them.
    auto cell = [this](int row, int column, const QString& text, bool editable) {
        QTableWidgetItem* item = table_->item(row, column);
        if (!item) {
            item = new QTableWidgetItem(text);
            if (!editable) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            table_->setItem(row, column, item);
        } else if (item->text() != text) {
            item->setText(text);
        }
        return item;
    };
    for (int row = 0; row < static_cast<int>(rules.size()); ++row) {
        const auto& r = rules[static_cast<std::size_t>(row)];
        QTableWidgetItem* from = cell(row, fromColumn, qs(r.from), true);
        if (from->data(kIdRole).toString() != qs(r.id)) from->setData(kIdRole, qs(r.id));
        cell(row, toColumn, qs(r.to), true);
        QTableWidgetItem* matchCase = table_->item(row, caseColumn);
        if (!matchCase) {
            matchCase = readOnly(QString());
            matchCase->setFlags(matchCase->flags() | Qt::ItemIsUserCheckable);
            table_->setItem(row, caseColumn, matchCase);
        }
        const Qt::CheckState state = r.caseSensitive ? Qt::Checked : Qt::Unchecked;
        if (matchCase->checkState() != state || matchCase->data(Qt::AccessibleTextRole).isNull()) {
            matchCase->setCheckState(state);
            matchCase->setData(Qt::AccessibleTextRole, r.caseSensitive ? QStringLiteral("Match case") : QStringLiteral("Any case"));
        }
        cell(row, learnedColumn, r.learned ? QStringLiteral("learned") : QStringLiteral("typed"), false);
        QTableWidgetItem* hits = cell(row, hitsColumn, QString::number(r.hits), false);
        hits->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    if (resized) fitColumns(table_, {caseColumn, learnedColumn, hitsColumn});
    table_->setUpdatesEnabled(true);
    filling_ = false;
    undo_->setEnabled(!removed_.empty());
    fillSkipped();
}

void RulesPane::fillSkipped() {
    const auto& entries = s_.skipped.entries();
    skipped_->setRowCount(static_cast<int>(entries.size()));
    for (int row = 0; row < static_cast<int>(entries.size()); ++row) {
        const auto& e = entries[static_cast<std::size_t>(row)];
        skipped_->setItem(row, 0, readOnly(qs(e.from)));
        skipped_->setItem(row, 1, readOnly(qs(e.to)));
        skipped_->setItem(row, 2, readOnly(qs(e.reason)));
    }
    addSkipped_->setEnabled(!entries.empty());
}

void RulesPane::addRule() {
    const std::string from = ss(from_->text());
    const std::string to = ss(to_->text());
    if (!s_.rules.upsert(from, to, false, false)) {
        status_->setText(QStringLiteral("Enter the words as heard and as you write them (two different texts). "
                                        "A rule that exists already is left as it is."));
        return;
    }
    log("Replacement added: " + from + " -> " + to);
    from_->clear();
    to_->clear();
    status_->clear();
    from_->setFocus();
    refresh();
}

void RulesPane::removeSelected() {
    const auto rules = s_.rules.rules();
    std::vector<ReplacementRule> removed;
    for (const auto& index : table_->selectionModel()->selectedRows()) {
        const std::string id = ss(table_->item(index.row(), fromColumn)->data(kIdRole).toString());
        for (const auto& r : rules) {
            if (r.id == id) removed.push_back(r);
        }
    }
    if (removed.empty()) return;
    for (const auto& r : removed) s_.rules.remove(r.id);
    removed_.push_back(std::move(removed));
    status_->setText(QStringLiteral("Removed. Undo puts it back."));
    refresh();
}

void RulesPane::undo() {
    if (removed_.empty()) return;
    s_.rules.restore(removed_.back());
    removed_.pop_back();
    status_->clear();
    refresh();
}

void RulesPane::addSkippedAsRule() {
    const auto& entries = s_.skipped.entries();
    const int row = skipped_->currentRow() >= 0 ? skipped_->currentRow() : 0;
    if (row >= static_cast<int>(entries.size())) return;
    const SkippedLearn entry = entries[static_cast<std::size_t>(row)];
    if (s_.rules.upsert(entry.from, entry.to, false, false)) log("Replacement added: " + entry.from + " -> " + entry.to);
    s_.skipped.remove(entry.from, entry.to);
    refresh();
}

}  // namespace murmurly::ui
