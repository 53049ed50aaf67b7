#include "ui/Hud.h"

#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTextLayout>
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
    label_->setTextFormat(Qt::PlainText);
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

QStringList Hud::linesFor(const QString& message, const QFont& font, int width) {
    const QFontMetrics metrics(font);
    if (metrics.horizontalAdvance(message) <= width) return {message};
    QTextLayout layout(message, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (lines.size() == messageMaxLines - 1) {
            // The last line takes the rest of the message: what is cut is its end.
            lines << metrics.elidedText(message.mid(line.textStart()).trimmed(), Qt::ElideRight, width);
            break;
        }
        lines << message.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

void Hud::show(const std::string& text, std::optional<double> autohide) {
    hideTimer_->stop();
    const QFontMetrics metrics(label_->font());
    const QStringList lines = linesFor(QString::fromStdString(text), label_->font(), maxWidth - padding);
    int textWidth = 0;
    for (const QString& line : lines) textWidth = std::max(textWidth, metrics.horizontalAdvance(line));
    label_->setText(lines.join(QLatin1Char('\n')));
    liveText_->hide();
    label_->show();
    const int width = widthFor(textWidth);
    const int h = std::max(height, static_cast<int>(lines.size()) * metrics.lineSpacing() + 16);
    label_->setGeometry(0, 0, width, h);
    place(width, h);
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

namespace {
constexpr double kCornerRadius = 10;
}  // namespace

void Hud::fitShape() {
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    composited_ = fitToShape(*this, shape);
}

void Hud::resizeEvent(QResizeEvent*) { fitShape(); }

void Hud::showEvent(QShowEvent*) { fitShape(); }

void Hud::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!composited_) {
        p.fillRect(rect(), QColor(30, 30, 34));  // cut to the rounded shape
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 30, 34, 230));
    p.drawRoundedRect(rect(), kCornerRadius, kCornerRadius);
}

}  // namespace murmurly::ui
