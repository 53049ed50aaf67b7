#include "ui/settings/SettingsPane.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace murmurly::ui {

SettingsPane::SettingsPane(SettingsServices& services, const QString& title) : s_(services) {
    setAccessibleName(title);
    layout_ = new QVBoxLayout(this);
    auto* heading = new QLabel(title, this);
    QFont font = heading->font();
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setBold(true);
    heading->setFont(font);
    heading->setAccessibleName(title);
    layout_->addWidget(heading);
    problem_ = new QLabel(this);
    problem_->setWordWrap(true);
    problem_->setAccessibleName(QStringLiteral("Problem"));
    problem_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The palette's own emphasis, so that the banner reads in light and dark themes alike.
    problem_->setForegroundRole(QPalette::HighlightedText);
    problem_->setBackgroundRole(QPalette::Highlight);
    problem_->setAutoFillBackground(true);
    problem_->setMargin(fontMetrics().height() / 3);
    problem_->hide();
    layout_->addWidget(problem_);
    refreshSoon_ = new QTimer(this);
    refreshSoon_->setSingleShot(true);
    refreshSoon_->setInterval(0);
    connect(refreshSoon_, &QTimer::timeout, this, [this] { refresh(); });
}

void SettingsPane::fitColumns(QTableWidget* table, std::initializer_list<int> columns) {
    for (int c : columns) table->resizeColumnToContents(c);
}

QString SettingsPane::problem() const { return problem_->isHidden() ? QString() : problem_->text(); }

void SettingsPane::observe(const char* notification) {
    tokens_.push_back(s_.notifications.addObserver(notification, [this](const Notification&) { refreshSoon_->start(); }));
}

void SettingsPane::setProblem(const std::optional<std::string>& problem) {
    if (problem) {
        problem_->setText(qs(*problem + " Nothing is changed here until it can be read."));
        problem_->show();
    } else {
        problem_->clear();
        problem_->hide();
    }
}

QLabel* SettingsPane::addText(const QString& text) {
    auto* label = new QLabel(text, this);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout_->addWidget(label);
    return label;
}

void SettingsPane::log(const std::string& line) const {
    if (s_.log) s_.log(line);
}

}  // namespace murmurly::ui
