#include "ui/settings/WordsPane.h"

#include <QVBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>

#include <set>

#include "base/Unicode.h"
#include "text/Glossary.h"

namespace murmurly::ui {

WordsPane::WordsPane(SettingsServices& services) : SettingsPane(services, QStringLiteral("Words")) {
    addText(QStringLiteral("The words the speech services are given as hints, and that Polish keeps exactly as "
                           "written: your dictionary first, then what your rules write. Edit them in Dictionary "
                           "and Rules."));
    summary_ = addText(QString());
    summary_->setAccessibleName(QStringLiteral("Glossary summary"));
    table_ = new QTableWidget(0, 2, this);
    table_->setAccessibleName(QStringLiteral("Glossary"));
    table_->setHorizontalHeaderLabels({QStringLiteral("Word"), QStringLiteral("From")});
    table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Interactive);
    table_->verticalHeader()->hide();
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout_->addWidget(table_, 1);
    observe(notifications::rulesChanged);
}

void WordsPane::refresh() {
    (void)s_.words.reload();  // an unreadable file keeps the list in memory, as the glossary does
    const auto words = s_.words.words();
    const auto terms = Glossary::terms(s_.rules.rules(), words);
    std::set<std::string> fromDictionary;
    for (const auto& w : words) fromDictionary.insert(unicode::toLower(w.text));
    table_->setRowCount(static_cast<int>(terms.size()));
    for (int row = 0; row < static_cast<int>(terms.size()); ++row) {
        const auto& t = terms[static_cast<std::size_t>(row)];
        table_->setItem(row, 0, new QTableWidgetItem(qs(t)));
        table_->setItem(row, 1, new QTableWidgetItem(fromDictionary.count(unicode::toLower(t)) ? QStringLiteral("dictionary")
                                                                                              : QStringLiteral("rule")));
    }
    fitColumns(table_, {1});
    summary_->setText(terms.empty() ? QStringLiteral("No words yet: add some in Dictionary.")
                                    : QStringLiteral("%1 of at most %2 words.").arg(terms.size()).arg(Glossary::limit));
}

}  // namespace murmurly::ui
