#pragma once
// The history of dictations, newest first: copy an entry, clear them all.

#include "ui/settings/SettingsPane.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace murmurly::ui {

class ActivityPane : public SettingsPane {
public:
    explicit ActivityPane(SettingsServices& services);
    void refresh() override;

    QTableWidget* table() const { return table_; }
    QPushButton* copyButton() const { return copy_; }
    QPushButton* clearButton() const { return clear_; }
    // Clears without asking (the button asks first).
    void clearHistory();

private:
    void copySelected();

    QTableWidget* table_;
    QPushButton* copy_;
    QPushButton* clear_;
    QLabel* summary_;
};

}  // namespace murmurly::ui
