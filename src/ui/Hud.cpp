#include "ui/Hud.h"

#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "ui/FloatingWindow.h"

namespace murmurly::ui {

Hud::Hud() {
    makeFloating(*this);
    setWindowTitle(QStringLiteral("Murmurly message"));
    QFont font = this->font();
    font.setPointSizeF(13);
    label_ = new QLabel(this);
    label_->setFont(font);
    label_->setAlignment(Qt::AlignCenter);
    label_->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    label_->setFocusPolicy(Qt::NoFocus);
    liveText_ = new QPlainTextEdit(this);
    liveText_->setFont(font);
    liveText_->setReadOnly(true);
    liveText_->setFocusPolicy(Qt::NoFocus);
    liveText_->setFrameShape(QFrame::NoFrame);
    liveText_->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    liveText_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    liveText_->hide();
    hideTimer_ = new QTimer(this);
    hideTimer_->setSingleShot(true);
    QObject::connect(hideTimer_, &QTimer::timeout, this, [this] { hide(); });
}

int Hud::widthFor(int textWidth) { return std::clamp(textWidth + padding, minWidth, maxWidth); }

QString Hud::text() const { return liveText_->isVisible() ? liveText_->toPlainText() : label_->text(); }

void Hud::show(const std::string& text, std::optional<double> autohide) {
    hideTimer_->stop();
    const QString message = QString::fromStdString(text);
    label_->setText(message);
    liveText_->hide();
    label_->show();
    const int width = widthFor(QFontMetrics(label_->font()).horizontalAdvance(message));
    label_->setGeometry(0, 0, width, height);
    place(width, height);
    if (autohide) hideTimer_->start(static_cast<int>(std::lround(*autohide * 1000)));
}

void Hud::showLive(const std::string& text) {
    hideTimer_->stop();
    liveText_->setPlainText(QString::fromStdString(text));
    label_->hide();
    liveText_->show();
    const QFontMetrics metrics(liveText_->font());
    const QRect bounds = metrics.boundingRect(QRect(0, 0, liveWidth - padding, 10000), Qt::TextWordWrap,
                                              liveText_->toPlainText());
    const int lines = std::clamp(bounds.height() / std::max(1, metrics.lineSpacing()), 1, liveMaxLines);
    const int h = std::max(height, lines * metrics.lineSpacing() + 16);
    liveText_->setGeometry(padding / 2, 8, liveWidth - padding, h - 16);
    // Newest words stay in view.
    liveText_->verticalScrollBar()->setValue(liveText_->verticalScrollBar()->maximum());
    place(liveWidth, h);
}

void Hud::hide() {
    hideTimer_->stop();
    QWidget::hide();
}

void Hud::place(int width, int h) {
    resize(width, h);
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect visible = screen->availableGeometry();
        move(visible.center().x() + 1 - width / 2, visible.bottom() + 1 - bottomOffset - h);
    }
    QWidget::show();
    raise();
}

void Hud::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 30, 34, 230));
    p.drawRoundedRect(rect(), 10, 10);
}

}  // namespace murmurly::ui
