#pragma once
// The pill: the dictation state in a small floating capsule at the bottom of the screen under the
// mouse, with a level ring and ✗/✓ controls while listening.

#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "platform/Indicators.h"
#include "ui/PillGeometry.h"

class QPropertyAnimation;
class QTimer;

namespace murmurly::ui {

class ActiveWindowWatch;

class Pill : public QWidget, public platform::PillDisplay {
public:
    Pill(std::function<void()> onClick, std::function<void()> onConfirm, std::function<void()> onCancel);
    ~Pill() override;

    void setState(platform::PillState state) override;
    platform::PillState state() const override { return state_; }
    void setLevel(double level) override;
    void setPolishing(bool polishing) override;
    // Places the pill on the screen under the pointer and raises it. The pill also does this by
    // itself when screens come, go or change, when the window manager activates another window,
    // and (only while there are several screens) when the pointer moves to another screen.
    void reposition() override;

    double ring() const { return ring_; }
    bool isResizing() const;
    // Called after every move or resize, so the popup can follow.
    void setOnMoved(std::function<void()> fn) { onMoved_ = std::move(fn); }

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;
    void moveEvent(QMoveEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    void fitShape();
    static bool isActive(platform::PillState s) {
        return s == platform::PillState::recording || s == platform::PillState::transcribing;
    }
    QSize sizeFor(platform::PillState s) const;
    void followScreens();
    void watchScreen(QScreen* screen);

    platform::PillState state_ = platform::PillState::idle;
    double level_ = 0;
    double ring_ = 0;
    double phase_ = 0;
    std::optional<std::chrono::steady_clock::time_point> transcribeStart_;
    bool polishing_ = false;
    PillTarget hovered_ = PillTarget::outside;
    std::function<void()> onClick_, onConfirm_, onCancel_, onMoved_;
    QPropertyAnimation* animation_ = nullptr;
    bool composited_ = true;
    std::unique_ptr<ActiveWindowWatch> activeWindowWatch_;
    QTimer* pointerWatch_ = nullptr;  // runs only while there is more than one screen
    QPointer<QScreen> placedOn_;
};

}  // namespace murmurly::ui
