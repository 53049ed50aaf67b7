#include "ui/Pill.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>

#include <cmath>

#include "ui/ActiveWindowWatch.h"
#include "ui/FloatingWindow.h"
#include "ui/ListeningRing.h"

namespace murmurly::ui {

using platform::PillState;

namespace {
constexpr int kBottomMargin = 14;
constexpr int kResizeMs = 180;
// How often the pointer's screen is looked at, only while there are several screens: X tells no
// one which screen the pointer is on short of reporting every motion.
constexpr int kPointerWatchMs = 400;

QColor bodyColor(PillState s) {
    switch (s) {
        case PillState::recording: return QColor(28, 28, 32, 235);
        case PillState::transcribing: return QColor(28, 28, 32, 235);
        case PillState::success: return QColor(40, 150, 80, 235);
        case PillState::attention: return QColor(200, 120, 20, 235);
        case PillState::learned: return QColor(70, 110, 210, 235);
        case PillState::idle: break;
    }
    return QColor(40, 40, 46, 170);
}
}  // namespace

Pill::Pill(std::function<void()> onClick, std::function<void()> onConfirm, std::function<void()> onCancel)
    : onClick_(std::move(onClick)), onConfirm_(std::move(onConfirm)), onCancel_(std::move(onCancel)) {
    makeFloating(*this);
    setMouseTracking(true);
    setWindowTitle(QStringLiteral("Murmurly pill"));
    resize(sizeFor(state_));
    animation_ = new QPropertyAnimation(this, "geometry", this);
    animation_->setDuration(kResizeMs);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    followScreens();
}

void Pill::followScreens() {
    pointerWatch_ = new QTimer(this);
    pointerWatch_->setInterval(kPointerWatchMs);
    connect(pointerWatch_, &QTimer::timeout, this, [this] {
        QScreen* under = QGuiApplication::screenAt(QCursor::pos());
        if (under && under != placedOn_) reposition();
    });
    auto screensChanged = [this] {
        if (QGuiApplication::screens().size() > 1) pointerWatch_->start();
        else pointerWatch_->stop();
        reposition();
    };
    for (QScreen* screen : QGuiApplication::screens()) watchScreen(screen);
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this, screensChanged](QScreen* screen) {
        watchScreen(screen);
        screensChanged();
    });
    // Emitted while the screen is still listed: look once it is gone.
    connect(qGuiApp, &QGuiApplication::screenRemoved, this,
            [this, screensChanged](QScreen*) { QTimer::singleShot(0, this, screensChanged); });
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, [this](QScreen*) { reposition(); });
    if (QGuiApplication::screens().size() > 1) pointerWatch_->start();
    activeWindowWatch_ = std::make_unique<ActiveWindowWatch>([this] {
        if (isVisible()) raise();
    });
}

void Pill::watchScreen(QScreen* screen) {
    // The panels and docks take their share of a screen after it appears, and can change it later.
    connect(screen, &QScreen::availableGeometryChanged, this, [this] { reposition(); });
}

Pill::~Pill() = default;

QSize Pill::sizeFor(PillState s) const {
    const bool active = isActive(s);
    return {static_cast<int>(PillGeometry::panelWidth(active)), static_cast<int>(PillGeometry::panelHeight(active))};
}

bool Pill::isResizing() const { return animation_->state() == QAbstractAnimation::Running; }

void Pill::setState(PillState s) {
    const PillState previous = state_;
    if (s == PillState::transcribing && previous != PillState::transcribing)
        transcribeStart_ = std::chrono::steady_clock::now();
    if (s != PillState::transcribing) transcribeStart_.reset();
    if (previous != s) polishing_ = false;
    if (previous == PillState::recording && s != PillState::recording) ring_ = 0;
    state_ = s;
    hovered_ = PillTarget::outside;

    const QSize target = sizeFor(s);
    if (target != size()) {
        // Grow and shrink around the horizontal centre, keeping the bottom edge.
        const QRect from = geometry();
        QRect to(0, 0, target.width(), target.height());
        to.moveLeft(from.center().x() + 1 - target.width() / 2);
        to.moveBottom(from.bottom());
        animation_->stop();
        if (isVisible()) {
            animation_->setStartValue(from);
            animation_->setEndValue(to);
            animation_->start();
        } else {
            setGeometry(to);
        }
    }
    if (!isVisible()) show();
    else raise();
    update();
}

void Pill::setLevel(double level) {
    level_ = level;
    phase_ += 1.0 / 24.0;
    if (state_ == PillState::recording) ring_ = ListeningRing::envelope(ring_, level);
    if (isVisible()) update();
}

void Pill::setPolishing(bool polishing) {
    if (polishing_ == polishing) return;
    polishing_ = polishing;
    update();
}

void Pill::reposition() {
    if (isResizing()) return;
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    placedOn_ = screen;
    const QRect visible = screen->availableGeometry();
    const QPoint topLeft(visible.center().x() + 1 - width() / 2, visible.bottom() + 1 - kBottomMargin - height());
    if (topLeft != pos()) move(topLeft);
    // The window manager does not stack a window it does not manage: a window it raises later
    // (the one the user switches to) would cover the pill and take its clicks.
    if (!isVisible()) show();
    else raise();
}

void Pill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const PillRect b = PillGeometry::body(width(), height());
    const QRectF body(b.x, b.y, b.width, b.height);
    const double radius = body.height() / 2;
    QColor bodyFill = bodyColor(state_);
    if (!composited_) {
        // Cut to the body: the halo is not shown, and nothing behind shows through.
        bodyFill.setAlpha(255);
        p.fillRect(rect(), bodyFill);
    }

    if (state_ == PillState::recording) {
        // The ring breathes with the voice between its two insets, inside the halo; cut to the
        // body, it glows along the body's edge instead.
        const double inset = composited_ ? ListeningRing::inset(ring_) : -1.5;
        const QRectF ringRect = body.adjusted(-inset, -inset, inset, inset);
        QColor glow(230, 70, 60);
        glow.setAlphaF(0.25 + 0.6 * ring_);
        p.setPen(QPen(glow, composited_ ? 2.0 : 3.0));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(ringRect, ringRect.height() / 2, ringRect.height() / 2);
    }
    p.setPen(QPen(QColor(255, 255, 255, 60), 1));
    p.setBrush(composited_ ? QBrush(bodyFill) : QBrush(Qt::NoBrush));
    p.drawRoundedRect(body, radius, radius);

    p.setPen(Qt::white);
    QFont font = p.font();
    font.setPointSizeF(10.5);
    p.setFont(font);
    if (state_ == PillState::recording) {
        const PillRect cancel = PillGeometry::cancelControl(b);
        const PillRect confirm = PillGeometry::confirmControl(b);
        auto control = [&](const PillRect& r, const QColor& fill, bool hovered, const QString& glyph) {
            QColor c = fill;
            c.setAlphaF(hovered ? 1.0 : 0.8);
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            p.drawEllipse(QRectF(r.x, r.y, r.width, r.height));
            p.setPen(Qt::white);
            p.drawText(QRectF(r.x, r.y, r.width, r.height), Qt::AlignCenter, glyph);
        };
        control(cancel, QColor(90, 90, 96), hovered_ == PillTarget::cancel, QStringLiteral("\u2717"));
        control(confirm, QColor(50, 160, 90), hovered_ == PillTarget::confirm, QStringLiteral("\u2713"));
        // Level bars between the controls.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(235, 80, 70));
        const double mid = body.center().x();
        for (int i = -3; i <= 3; ++i) {
            const double wobble = 0.5 + 0.5 * std::sin(phase_ * 9 + i * 1.3);
            const double h = 4 + (body.height() - 16) * ring_ * (0.4 + 0.6 * wobble);
            p.drawRoundedRect(QRectF(mid + i * 7 - 2, body.center().y() - h / 2, 4, h), 2, 2);
        }
    } else if (state_ == PillState::transcribing) {
        const QString caption = polishing_ ? QStringLiteral("Polishing") : QStringLiteral("Thinking");
        double elapsed = 0;
        if (transcribeStart_)
            elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - *transcribeStart_).count();
        const int dots = static_cast<int>(elapsed * 3) % 4;
        p.drawText(body, Qt::AlignCenter, caption + QString(dots, QChar('.')));
        // Progress that slows as it goes: it never claims to be done.
        const double progress = 1.0 - std::exp(-elapsed / 3.0);
        p.setPen(QPen(QColor(120, 180, 255), 2));
        p.drawLine(QPointF(body.left() + radius, body.bottom() - 4),
                   QPointF(body.left() + radius + (body.width() - 2 * radius) * progress, body.bottom() - 4));
    } else {
        QString glyph;
        if (state_ == PillState::success) glyph = QStringLiteral("\u2713");
        else if (state_ == PillState::attention) glyph = QStringLiteral("!");
        else if (state_ == PillState::learned) glyph = QStringLiteral("\u2605");
        if (!glyph.isEmpty()) p.drawText(body, Qt::AlignCenter, glyph);
        else {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, 150));
            for (int i = -1; i <= 1; ++i) p.drawEllipse(QPointF(body.center().x() + i * 8, body.center().y()), 2, 2);
        }
    }
}

void Pill::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPointF at = event->position();
    switch (PillGeometry::hit(width(), height(), at.x(), at.y(), state_ == PillState::recording)) {
        case PillTarget::outside: return;
        case PillTarget::cancel:
            if (onCancel_) onCancel_();
            return;
        case PillTarget::confirm:
            if (onConfirm_) onConfirm_();
            return;
        case PillTarget::body:
            if (onClick_) onClick_();
            return;
    }
}

void Pill::mouseMoveEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    PillTarget t = PillGeometry::hit(width(), height(), at.x(), at.y(), state_ == PillState::recording);
    if (t != PillTarget::cancel && t != PillTarget::confirm) t = PillTarget::outside;
    if (t != hovered_) {
        hovered_ = t;
        update();
    }
}

void Pill::moveEvent(QMoveEvent*) {
    if (onMoved_) onMoved_();
}

void Pill::fitShape() {
    const PillRect b = PillGeometry::body(width(), height());
    QPainterPath shape;
    shape.addRoundedRect(QRectF(b.x, b.y, b.width, b.height), b.height / 2, b.height / 2);
    composited_ = fitToShape(*this, shape);
}

void Pill::resizeEvent(QResizeEvent*) {
    fitShape();
    if (onMoved_) onMoved_();
}

void Pill::showEvent(QShowEvent*) { fitShape(); }

void Pill::leaveEvent(QEvent*) {
    if (hovered_ != PillTarget::outside) {
        hovered_ = PillTarget::outside;
        update();
    }
}

}  // namespace murmurly::ui
