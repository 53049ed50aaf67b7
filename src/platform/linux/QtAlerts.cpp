#include "platform/linux/QtAlerts.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <vector>

namespace murmurly::platform {

int QtAlerts::runModal(const Alert& alert) {
    QMessageBox box;
    box.setWindowTitle(QApplication::applicationName());
    box.setText(QString::fromStdString(alert.title));
    box.setInformativeText(QString::fromStdString(alert.message));
    switch (alert.style) {
        case Alert::Style::Informational: box.setIcon(QMessageBox::Information); break;
        case Alert::Style::Warning: box.setIcon(QMessageBox::Warning); break;
        case Alert::Style::Critical: box.setIcon(QMessageBox::Critical); break;
    }
    std::vector<std::string> titles = alert.buttons;
    if (titles.empty()) titles.push_back("OK");
    std::vector<QAbstractButton*> buttons;
    for (std::size_t i = 0; i < titles.size(); ++i) {
        // Roles keep the platform's button order from shuffling the choices: all share one role
        // and appear in the order given.
        QPushButton* b = box.addButton(QString::fromStdString(titles[i]), QMessageBox::ActionRole);
        buttons.push_back(b);
        if (i == 0) box.setDefaultButton(b);
    }
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.raise();
    box.activateWindow();
    box.exec();
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        if (box.clickedButton() == buttons[i]) return static_cast<int>(i);
    }
    // Closed without a choice: the last button, which is the cancelling one by convention.
    return static_cast<int>(buttons.size()) - 1;
}

}  // namespace murmurly::platform
