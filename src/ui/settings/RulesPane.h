#pragma once
// The replacement rules, with their learned marks and hit counts: add, edit in place, match case,
// remove and undo, forget the learned ones; and the corrections the learner skipped, each of which
// can be added as a rule by hand.

#include <vector>

#include "text/ReplacementStore.h"
#include "ui/settings/SettingsPane.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace murmurly::ui {

class EditableTable;

class RulesPane : public SettingsPane {
public:
    explicit RulesPane(SettingsServices& services);
    void refresh() override;

    QLineEdit* fromField() const { return from_; }
    QLineEdit* toField() const { return to_; }
    QPushButton* addButton() const { return add_; }
    EditableTable* table() const { return table_; }
    QPushButton* removeButton() const { return remove_; }
    QPushButton* undoButton() const { return undo_; }
    QTableWidget* skippedTable() const { return skipped_; }
    QPushButton* addSkippedButton() const { return addSkipped_; }
    QLabel* status() const { return status_; }

    enum Column { fromColumn, toColumn, caseColumn, learnedColumn, hitsColumn };

private:
    void addRule();
    void removeSelected();
    void undo();
    void addSkippedAsRule();
    void fillSkipped();

    QWidget* editing_;
    QLineEdit* from_;
    QLineEdit* to_;
    QPushButton* add_;
    EditableTable* table_;
    bool refreshPending_ = false;
    QPushButton* remove_;
    QPushButton* undo_;
    QPushButton* forgetLearned_;
    QTableWidget* skipped_;
    QPushButton* addSkipped_;
    QLabel* status_;
    std::vector<std::vector<ReplacementRule>> removed_;  // undo, newest last
    bool filling_ = false;
};

}  // namespace murmurly::ui
