#pragma once
// The version, the end of the log, the update check, and the settings folder and file.

#include "ui/settings/SettingsPane.h"

class QPlainTextEdit;
class QPushButton;
class QLabel;

namespace murmurly::ui {

class AboutPane : public SettingsPane {
public:
    explicit AboutPane(SettingsServices& services);
    void refresh() override;

    QPlainTextEdit* logView() const { return log_; }
    QPushButton* updatesButton() const { return updates_; }

    // How much of the log's end the pane shows.
    static constexpr std::size_t kLogTailBytes = 20000;

private:
    QLabel* version_;
    QPlainTextEdit* log_;
    QPushButton* updates_;
};

}  // namespace murmurly::ui
