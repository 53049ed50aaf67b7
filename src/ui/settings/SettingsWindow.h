#pragma once
// The settings window: one pane at a time, chosen in the list on its left. Opened on a pane by
// name (from the menu, the gates, a second copy, the first launch); raises itself onto the current
// desktop; remembers the size the user left it at. Panes are made when first shown.

#include <QWidget>

#include <string>
#include <vector>

#include "ui/settings/SettingsServices.h"

class QListWidget;
class QStackedWidget;
class QTimer;

namespace murmurly::ui {

class SettingsPane;
class StoreFileWatcher;

class SettingsWindow : public QWidget {
public:
    explicit SettingsWindow(SettingsServices services);
    ~SettingsWindow() override;

    // "general", "dictionary", "rules", "words", "activity", "account", "about".
    static const std::vector<std::string>& paneNames();

    // Shows the window on the pane (an unknown name shows "general") and brings it to the front.
    void showPane(const std::string& name);
    std::string currentPane() const;
    // The pane, made when needed.
    SettingsPane* pane(const std::string& name);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void select(int index);
    SettingsPane* makePane(int index);
    QSize defaultSize() const;

    SettingsServices s_;
    QListWidget* sections_;
    QStackedWidget* stack_;
    std::vector<SettingsPane*> panes_;
    StoreFileWatcher* watcher_;
    QTimer* saveSize_;
};

}  // namespace murmurly::ui
