#include "ui/settings/DictionaryPane.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>

#include <memory>
#include <set>

#include "ui/settings/EditableTable.h"
#include "ui/settings/StoreFileCheck.h"
#include "ui/settings/SuggestionsSheet.h"

namespace murmurly::ui {

namespace {
constexpr int kIdRole = Qt::UserRole + 1;
}

DictionaryPane::DictionaryPane(SettingsServices& services) : SettingsPane(services, QStringLiteral("Dictionary")) {
    addText(QStringLiteral("Add names and words you use often. A word you fix by hand after dictating is added for you."));
    editing_ = new QWidget(this);
    auto* column = new QVBoxLayout(editing_);
    column->setContentsMargins(0, 0, 0, 0);

    auto* addRow = new QHBoxLayout;
    newWord_ = new QLineEdit(editing_);
    newWord_->setAccessibleName(QStringLiteral("New word"));
    newWord_->setPlaceholderText(QStringLiteral("A name, product or term"));
    add_ = new QPushButton(QStringLiteral("Add word"), editing_);
    addRow->addWidget(newWord_, 1);
    addRow->addWidget(add_);
    column->addLayout(addRow);

    table_ = new EditableTable(0, 2, editing_);
    table_->setAccessibleName(QStringLiteral("Dictionary words"));
    table_->setHorizontalHeaderLabels({QStringLiteral("Word"), QStringLiteral("Added")});
    table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Interactive);
    table_->verticalHeader()->hide();
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::SelectedClicked);
    column->addWidget(table_, 1);

    auto* listButtons = new QHBoxLayout;
    remove_ = new QPushButton(QStringLiteral("Remove"), editing_);
    undo_ = new QPushButton(QStringLiteral("Undo Remove"), editing_);
    undo_->setEnabled(false);
    listButtons->addWidget(remove_);
    listButtons->addWidget(undo_);
    listButtons->addStretch(1);
    column->addLayout(listButtons);

    auto* suggestBox = new QHBoxLayout;
    work_ = new QLineEdit(editing_);
    work_->setAccessibleName(QStringLiteral("Line of work"));
    work_->setPlaceholderText(QStringLiteral("What do you do?  e.g. \xE5\x8A\xA0\xE5\xAF\x86\xE8\xB4\xA7\xE5\xB8\x81\xE4\xBA\xA4\xE6\x98\x93\xE5\x91\x98 \xC2\xB7 iOS developer"));
    suggest_ = new QPushButton(QStringLiteral("Suggest\xE2\x80\xA6"), editing_);
    suggest_->setAccessibleName(QStringLiteral("Suggest words"));
    suggestBox->addWidget(work_, 1);
    suggestBox->addWidget(suggest_);
    column->addLayout(suggestBox);
    layout_->addWidget(editing_, 1);

    status_ = addText(QString());
    status_->setAccessibleName(QStringLiteral("Dictionary status"));

    connect(add_, &QPushButton::clicked, this, [this] { addWord(); });
    connect(newWord_, &QLineEdit::returnPressed, this, [this] { addWord(); });
    connect(remove_, &QPushButton::clicked, this, [this] { removeSelected(); });
    connect(undo_, &QPushButton::clicked, this, [this] { undo(); });
    connect(suggest_, &QPushButton::clicked, this, [this] { suggest(); });
    connect(work_, &QLineEdit::returnPressed, this, [this] { suggest(); });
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
        if (filling_ || item->column() != 0) return;
        const std::string id = ss(item->data(kIdRole).toString());
        if (auto status = s_.words.update(id, ss(item->text())); !status) say(qs(status.message()));
        else say({});
        // Not from inside the item's own signal: refresh() replaces the items.
        QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
    });

    observe(notifications::rulesChanged);  // the vocabulary announces its changes with the rules'
}

void DictionaryPane::say(const QString& text) { status_->setText(text); }

void DictionaryPane::refresh() {
    // Not under the user's typing: the edit's end brings the redraw.
    if (table_->editing()) {
        refreshPending_ = true;
        return;
    }
    refreshPending_ = false;
    auto problem = StoreFileCheck::vocabularyProblem(s_.words.url());
    if (auto status = s_.words.reload(); !status && !problem) problem = status.message();
    setProblem(problem);
    editing_->setEnabled(!problem);
    if (!work_->hasFocus()) work_->setText(qs(s_.config.work().value_or("")));

    const auto words = s_.words.words();
    filling_ = true;
    table_->setUpdatesEnabled(false);
    table_->setRowCount(static_cast<int>(words.size()));
    for (int row = 0; row < static_cast<int>(words.size()); ++row) {
        const auto& w = words[static_cast<std::size_t>(row)];
        auto* text = new QTableWidgetItem(qs(w.text));
        text->setData(kIdRole, qs(w.id));
        table_->setItem(row, 0, text);
        auto* source = new QTableWidgetItem(w.autoAdded ? QStringLiteral("learned") : QStringLiteral("by you"));
        source->setFlags(source->flags() & ~Qt::ItemIsEditable);
        table_->setItem(row, 1, source);
    }
    fitColumns(table_, {1});
    table_->setUpdatesEnabled(true);
    filling_ = false;
    undo_->setEnabled(!removed_.empty());
}

void DictionaryPane::addWord() {
    const std::string text = ss(newWord_->text());
    if (auto status = s_.words.add(text); !status) {
        say(qs(status.message()));
        return;
    }
    newWord_->clear();
    say({});
    refresh();
}

void DictionaryPane::removeSelected() {
    std::set<std::string> ids;
    for (const auto& index : table_->selectionModel()->selectedRows()) {
        ids.insert(ss(table_->item(index.row(), 0)->data(kIdRole).toString()));
    }
    if (ids.empty()) return;
    auto removed = s_.words.remove(ids);
    if (!removed) {
        say(qs(removed.message()));
        return;
    }
    if (!removed->empty()) removed_.push_back(std::move(removed).value());
    say(QStringLiteral("Removed. Undo puts it back."));
    refresh();
}

void DictionaryPane::undo() {
    if (removed_.empty()) return;
    if (auto status = s_.words.restore(removed_.back()); !status) {
        say(qs(status.message()));
        return;
    }
    removed_.pop_back();
    say({});
    refresh();
}

void DictionaryPane::suggest() {
    const std::string work = ss(work_->text().trimmed());
    if (!s_.suggestions) {
        say(QStringLiteral("Word suggestions are not available in this build."));
        return;
    }
    if (!s_.config.apiKey()) {
        say(QStringLiteral("Suggestions use your OpenRouter key \xE2\x80\x94 add one in General"));
        return;
    }
    if (work.empty()) {
        say(QStringLiteral("Describe your line of work first."));
        return;
    }
    if (!StoreFileCheck::settingsProblem(s_.config.envURL())) s_.config.set("WORK", work);
    const std::string source = s_.suggestions->sourceName();
    say(qs("Asking " + source + " for words people in your line of work say\xE2\x80\xA6"));
    suggest_->setEnabled(false);
    std::vector<std::string> existing;
    for (const auto& w : s_.words.words()) existing.push_back(w.text);
    auto alive = std::make_shared<bool>(true);
    connect(this, &QObject::destroyed, [alive] { *alive = false; });
    s_.suggestions->suggest(work, existing, [this, alive, work](Result<std::vector<std::string>> result) {
        if (!*alive) return;
        suggest_->setEnabled(true);
        if (!result) {
            say(qs(result.message()));
            return;
        }
        say({});
        showSheet(work, result.value());
    });
}

void DictionaryPane::showSheet(const std::string& work, const std::vector<std::string>& words) {
    sheet_ = new SuggestionsSheet(work, s_.suggestions->sourceName(), words, this);
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet_, &QObject::destroyed, this, [this] { sheet_ = nullptr; });
    connect(sheet_, &QDialog::accepted, this, [this] {
        auto added = s_.words.addAll(sheet_->tickedWords());
        if (!added) say(qs(added.message()));
        else if (*added == 0) say(QStringLiteral("Those were all in your dictionary already."));
        else say(QStringLiteral("Added %1 %2.").arg(*added).arg(*added == 1 ? QStringLiteral("word") : QStringLiteral("words")));
        refresh();
    });
    sheet_->open();
}

}  // namespace murmurly::ui
