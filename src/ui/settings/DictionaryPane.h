#pragma once
// The personal dictionary: add a word, edit one in place, remove and undo, and fill it from
// suggestions for the user's line of work. The file is the truth: the pane re-reads it each time it
// is shown and after every change announced by the stores.

#include <string>
#include <vector>

#include "text/VocabularyStore.h"
#include "ui/settings/SettingsPane.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace murmurly::ui {

class EditableTable;
class SuggestionsSheet;

class DictionaryPane : public SettingsPane {
public:
    explicit DictionaryPane(SettingsServices& services);
    void refresh() override;

    QLineEdit* newWordField() const { return newWord_; }
    QPushButton* addButton() const { return add_; }
    EditableTable* table() const { return table_; }
    QPushButton* removeButton() const { return remove_; }
    QPushButton* undoButton() const { return undo_; }
    QLineEdit* workField() const { return work_; }
    QPushButton* suggestButton() const { return suggest_; }
    QLabel* status() const { return status_; }
    // The open suggestions sheet, if any.
    SuggestionsSheet* sheet() const { return sheet_; }

private:
    void addWord();
    void removeSelected();
    void undo();
    void suggest();
    void showSheet(const std::string& work, const std::vector<std::string>& words);
    void say(const QString& text);

    QLineEdit* newWord_;
    QPushButton* add_;
    EditableTable* table_;
    bool refreshPending_ = false;
    QPushButton* remove_;
    QPushButton* undo_;
    QLineEdit* work_;
    QPushButton* suggest_;
    QLabel* status_;
    QWidget* editing_;
    SuggestionsSheet* sheet_ = nullptr;
    std::vector<std::vector<DictionaryWord>> removed_;  // undo, newest last
    bool filling_ = false;
};

}  // namespace murmurly::ui
