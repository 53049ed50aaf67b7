#pragma once
// The status icon and its menu as a Qt system tray icon (StatusNotifierItem where the desktop has
// it, XEmbed elsewhere). The icons are drawn in code, one per state, animated while active.

#include <map>
#include <memory>
#include <string>

#include "platform/Indicators.h"

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace murmurly::platform {

class TrayStatusMenu : public StatusMenu {
public:
    TrayStatusMenu();
    ~TrayStatusMenu() override;

    void build(const std::vector<MenuEntry>& entries, ActionHandler onAction, Validator validate) override;
    void setIcon(StatusIcon icon) override;
    void setTitle(const std::string& action, const std::string& title) override;
    void setChecked(const std::string& action, bool checked) override;
    void animate(double phase) override;
    bool available() const override;

private:
    void refreshIcon();

    // The menu outlives the icon that shows it (members are destroyed in reverse order).
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    std::map<std::string, QAction*> actions_;
    StatusIcon icon_ = StatusIcon::idle;
    double phase_ = 0;
};

}  // namespace murmurly::platform
