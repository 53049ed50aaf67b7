#pragma once
// One pane of the settings window. A pane reads its data through the store that owns it, redraws
// when that store announces a change (another window, the command line, a sync), and says so in
// its banner when the store's file cannot be read.

#include <QWidget>

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "ui/settings/SettingsServices.h"

class QLabel;
class QTableWidget;
class QTimer;
class QVBoxLayout;

namespace murmurly::ui {

class SettingsPane : public QWidget {
public:
    SettingsPane(SettingsServices& services, const QString& title);

    // Reads everything afresh from the stores (also when the pane is shown).
    virtual void refresh() = 0;
    // The text of the banner, empty when the pane's files read well.
    QString problem() const;

    static QString qs(const std::string& text) { return QString::fromStdString(text); }
    static std::string ss(const QString& text) { return text.toStdString(); }

protected:
    // refresh() after `notification`; a burst of them (a sync, many saves) redraws once.
    void observe(const char* notification);
    // Sizes a table's small columns to their contents after it was filled: sized while it
    // fills, every cell set would measure the whole column again.
    static void fitColumns(QTableWidget* table, std::initializer_list<int> columns);
    void setProblem(const std::optional<std::string>& problem);
    // A paragraph of explanation that wraps with the window.
    QLabel* addText(const QString& text);
    void log(const std::string& line) const;

    SettingsServices& s_;
    QVBoxLayout* layout_;

private:
    QLabel* problem_;
    QTimer* refreshSoon_;
    std::vector<NotificationCenter::Token> tokens_;
};

}  // namespace murmurly::ui
