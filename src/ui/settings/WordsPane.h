#pragma once
// The glossary: the words the speech services are given as hints and Polish is told to keep, as
// they come out of the dictionary and the rules. Read-only: words are edited in the dictionary
// pane and rules in the rules pane; this pane shows what those add up to.

#include "ui/settings/SettingsPane.h"

class QLabel;
class QTableWidget;

namespace murmurly::ui {

class WordsPane : public SettingsPane {
public:
    explicit WordsPane(SettingsServices& services);
    void refresh() override;

    QTableWidget* table() const { return table_; }

private:
    QTableWidget* table_;
    QLabel* summary_;
};

}  // namespace murmurly::ui
