#include "ui/settings/SuggestionsSheet.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace murmurly::ui {

SuggestionsSheet::SuggestionsSheet(const std::string& work, const std::string& sourceName,
                                   const std::vector<std::string>& words, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Suggested words"));
    setAccessibleName(QStringLiteral("Suggested words"));
    auto* column = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Suggested for \xE2\x80\x9C%1\xE2\x80\x9D").arg(QString::fromStdString(work)), this);
    QFont font = title->font();
    font.setBold(true);
    title->setFont(font);
    title->setWordWrap(true);
    column->addWidget(title);
    auto* note = new QLabel(QStringLiteral("From %1. Untick anything you never say, then add the rest to your dictionary.")
                                .arg(QString::fromStdString(sourceName)),
                            this);
    note->setWordWrap(true);
    column->addWidget(note);

    list_ = new QListWidget(this);
    list_->setAccessibleName(QStringLiteral("Suggested words"));
    for (const auto& w : words) {
        auto* item = new QListWidgetItem(QString::fromStdString(w), list_);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        item->setCheckState(Qt::Checked);
    }
    column->addWidget(list_, 1);

    auto* buttons = new QDialogButtonBox(this);
    toggle_ = buttons->addButton(QStringLiteral("Select none"), QDialogButtonBox::ResetRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    add_ = buttons->addButton(addTitle(0), QDialogButtonBox::AcceptRole);
    add_->setDefault(true);
    column->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(toggle_, &QPushButton::clicked, this, [this] {
        const bool all = tickedWords().size() == static_cast<std::size_t>(list_->count());
        for (int i = 0; i < list_->count(); ++i) list_->item(i)->setCheckState(all ? Qt::Unchecked : Qt::Checked);
        update();
    });
    connect(list_, &QListWidget::itemChanged, this, [this] { update(); });
    update();
}

QString SuggestionsSheet::addTitle(int ticked) {
    if (ticked <= 0) return QStringLiteral("Add words");
    return QStringLiteral("Add %1 %2").arg(ticked).arg(ticked == 1 ? QStringLiteral("word") : QStringLiteral("words"));
}

std::vector<std::string> SuggestionsSheet::tickedWords() const {
    std::vector<std::string> out;
    for (int i = 0; i < list_->count(); ++i) {
        if (list_->item(i)->checkState() == Qt::Checked) out.push_back(list_->item(i)->text().toStdString());
    }
    return out;
}

void SuggestionsSheet::update() {
    const int ticked = static_cast<int>(tickedWords().size());
    add_->setText(addTitle(ticked));
    add_->setEnabled(ticked > 0);
    toggle_->setText(ticked == list_->count() ? QStringLiteral("Select none") : QStringLiteral("Select all"));
}

}  // namespace murmurly::ui
