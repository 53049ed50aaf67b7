#pragma once
// The suggested dictionary words for a line of work, each ticked: the user unticks what they never
// say and adds the rest in one step.

#include <QDialog>

#include <string>
#include <vector>

class QListWidget;
class QPushButton;

namespace murmurly::ui {

class SuggestionsSheet : public QDialog {
public:
    SuggestionsSheet(const std::string& work, const std::string& sourceName, const std::vector<std::string>& words,
                     QWidget* parent);

    std::vector<std::string> tickedWords() const;
    QPushButton* toggleButton() const { return toggle_; }
    QPushButton* addButton() const { return add_; }
    QListWidget* list() const { return list_; }

    // "Add 3 words", "Add 1 word", or "Add words" when nothing is ticked.
    static QString addTitle(int ticked);

private:
    void update();

    QListWidget* list_;
    QPushButton* toggle_;
    QPushButton* add_;
};

}  // namespace murmurly::ui
