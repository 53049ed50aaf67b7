#include "ui/settings/ActivityPane.h"

#include <QVBoxLayout>
#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>

#include <chrono>

#include "speech/ModelCatalog.h"
#include "ui/settings/StoreFileCheck.h"

namespace murmurly::ui {

ActivityPane::ActivityPane(SettingsServices& services) : SettingsPane(services, QStringLiteral("Activity")) {
    summary_ = addText(QString());
    summary_->setAccessibleName(QStringLiteral("History summary"));
    table_ = new QTableWidget(0, 4, this);
    table_->setAccessibleName(QStringLiteral("History"));
    table_->setHorizontalHeaderLabels(
        {QStringLiteral("When"), QStringLiteral("Text"), QStringLiteral("Seconds"), QStringLiteral("Model")});
    auto* header = table_->horizontalHeader();
    header->setSectionResizeMode(0, QHeaderView::Interactive);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    header->setSectionResizeMode(2, QHeaderView::Interactive);
    header->setSectionResizeMode(3, QHeaderView::Interactive);
    table_->verticalHeader()->hide();
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setWordWrap(true);
    layout_->addWidget(table_, 1);

    auto* buttons = new QHBoxLayout;
    copy_ = new QPushButton(QStringLiteral("Copy"), this);
    clear_ = new QPushButton(QStringLiteral("Clear History\xE2\x80\xA6"), this);
    clear_->setAccessibleName(QStringLiteral("Clear History"));
    buttons->addWidget(copy_);
    buttons->addStretch(1);
    buttons->addWidget(clear_);
    layout_->addLayout(buttons);

    connect(copy_, &QPushButton::clicked, this, [this] { copySelected(); });
    auto* copyKey = new QShortcut(QKeySequence::Copy, table_);
    copyKey->setContext(Qt::WidgetShortcut);
    connect(copyKey, &QShortcut::activated, this, [this] { copySelected(); });
    connect(table_, &QTableWidget::cellDoubleClicked, this, [this] { copySelected(); });
    connect(clear_, &QPushButton::clicked, this, [this] {
        const auto answer = QMessageBox::question(this, QStringLiteral("Clear History"),
                                                  QStringLiteral("Remove every dictation from the history?"),
                                                  QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
        if (answer == QMessageBox::Yes) clearHistory();
    });

    observe(notifications::historyChanged);
}

void ActivityPane::refresh() {
    auto problem = StoreFileCheck::historyProblem(s_.config.historyURL());
    setProblem(problem);
    clear_->setEnabled(!problem);
    const auto& entries = s_.history.entries();
    table_->setUpdatesEnabled(false);
    table_->setRowCount(static_cast<int>(entries.size()));
    for (int row = 0; row < static_cast<int>(entries.size()); ++row) {
        const auto& e = entries[static_cast<std::size_t>(row)];
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(e.date.time_since_epoch()).count();
        const QDateTime when = QDateTime::fromMSecsSinceEpoch(ms);
        table_->setItem(row, 0, new QTableWidgetItem(QLocale().toString(when, QLocale::ShortFormat)));
        table_->setItem(row, 1, new QTableWidgetItem(qs(e.text)));
        auto* seconds = new QTableWidgetItem(QString::number(e.seconds, 'f', 1));
        seconds->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        table_->setItem(row, 2, seconds);
        table_->setItem(row, 3, new QTableWidgetItem(qs(speech::ModelCatalog::title(e.model))));
    }
    fitColumns(table_, {0, 2, 3});
    table_->setUpdatesEnabled(true);
    summary_->setText(entries.empty() ? QStringLiteral("Nothing dictated yet.")
                                      : QStringLiteral("Your last %1 dictations, newest first (at most %2 are kept).")
                                            .arg(entries.size())
                                            .arg(s_.history.cap()));
    copy_->setEnabled(!entries.empty());
}

void ActivityPane::copySelected() {
    const int row = table_->currentRow() >= 0 ? table_->currentRow() : 0;
    const auto& entries = s_.history.entries();
    if (row >= static_cast<int>(entries.size())) return;
    QGuiApplication::clipboard()->setText(qs(entries[static_cast<std::size_t>(row)].text));
}

void ActivityPane::clearHistory() {
    if (StoreFileCheck::historyProblem(s_.config.historyURL())) return;
    s_.history.clear();
    log("History cleared");
    refresh();
}

}  // namespace murmurly::ui
