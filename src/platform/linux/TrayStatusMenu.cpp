#include "platform/linux/TrayStatusMenu.h"

#include <QAction>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSystemTrayIcon>

#include <cmath>

namespace murmurly::platform {

namespace {

// A microphone in a 20 x 18 frame: outline when idle, red with a pulse while recording, and an
// orbiting dot while transcribing. Drawn at twice the size for sharp tray icons.
QIcon drawIcon(StatusIcon state, double phase) {
    constexpr int kScale = 2;
    QPixmap pixmap(20 * kScale, 18 * kScale);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(kScale, kScale);
    QColor ink = state == StatusIcon::recording ? QColor(230, 60, 50) : QColor(200, 200, 200);
    p.setPen(QPen(ink, 1.4));
    p.setBrush(state == StatusIcon::idle ? Qt::NoBrush : QBrush(ink));
    p.drawRoundedRect(QRectF(7, 1.5, 6, 10), 3, 3);
    p.setBrush(Qt::NoBrush);
    QPainterPath cup;
    cup.moveTo(4.5, 8);
    cup.cubicTo(4.5, 14.5, 15.5, 14.5, 15.5, 8);
    p.drawPath(cup);
    p.drawLine(QPointF(10, 13.5), QPointF(10, 16.5));
    if (state == StatusIcon::recording) {
        const double pulse = 0.5 + 0.5 * std::sin(phase * 2 * M_PI * 1.5);
        QColor halo = ink;
        halo.setAlphaF(0.25 + 0.5 * pulse);
        p.setPen(QPen(halo, 1.2));
        p.drawArc(QRectF(1, 2, 18, 14), 30 * 16, 120 * 16);
    } else if (state == StatusIcon::transcribing) {
        const double angle = phase * 2 * M_PI;
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(90, 160, 255));
        p.drawEllipse(QPointF(10 + 7.5 * std::cos(angle), 8 + 6.5 * std::sin(angle)), 1.8, 1.8);
    }
    return QIcon(pixmap);
}

}  // namespace

TrayStatusMenu::TrayStatusMenu() = default;
TrayStatusMenu::~TrayStatusMenu() = default;

bool TrayStatusMenu::available() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

void TrayStatusMenu::build(const std::vector<MenuEntry>& entries, ActionHandler onAction, Validator validate) {
    menu_ = std::make_unique<QMenu>();
    actions_.clear();
    for (const MenuEntry& e : entries) {
        if (e.title.empty()) {
            menu_->addSeparator();
            continue;
        }
        QAction* action = menu_->addAction(QString::fromStdString(e.title));
        action->setEnabled(e.enabled);
        if (!e.shortcut.empty()) {
            action->setShortcut(QKeySequence(QString::fromStdString(e.shortcut)));
            action->setShortcutVisibleInContextMenu(true);
        }
        if (e.checkable) {
            action->setCheckable(true);
            action->setChecked(e.checked);
        }
        if (e.action.empty()) continue;
        actions_[e.action] = action;
        QObject::connect(action, &QAction::triggered, [onAction, name = e.action] { onAction(name); });
    }
    QObject::connect(menu_.get(), &QMenu::aboutToShow, [this, validate] {
        for (auto& [name, action] : actions_) action->setEnabled(validate(name));
    });
    if (!tray_) tray_ = std::make_unique<QSystemTrayIcon>();
    tray_->setToolTip(QStringLiteral("Murmurly"));
    tray_->setContextMenu(menu_.get());
    QObject::connect(tray_.get(), &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && menu_) menu_->popup(QCursor::pos());
    });
    refreshIcon();
    // Shown even without a tray: at login the app may start before the panel, and Qt docks a
    // visible icon when a tray appears later.
    tray_->show();
}

void TrayStatusMenu::setIcon(StatusIcon icon) {
    if (icon == icon_ && tray_) return;
    icon_ = icon;
    phase_ = 0;
    refreshIcon();
}

void TrayStatusMenu::setTitle(const std::string& action, const std::string& title) {
    if (auto it = actions_.find(action); it != actions_.end()) it->second->setText(QString::fromStdString(title));
}

void TrayStatusMenu::setChecked(const std::string& action, bool checked) {
    if (auto it = actions_.find(action); it != actions_.end()) it->second->setChecked(checked);
}

void TrayStatusMenu::animate(double phase) {
    phase_ = phase;
    if (icon_ != StatusIcon::idle) refreshIcon();
}

void TrayStatusMenu::refreshIcon() {
    if (tray_) tray_->setIcon(drawIcon(icon_, phase_));
}

}  // namespace murmurly::platform
