#include "ui/TranscriptPopup.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTextEdit>

#include <algorithm>

#include "ui/FloatingWindow.h"
#include "ui/Pill.h"

namespace murmurly::ui {

namespace {
constexpr int kMargin = 12;
constexpr int kButtonsBottom = 12;
constexpr int kButtonHeight = 26;
constexpr int kTitleHeight = 18;
constexpr int kGap = 8;
constexpr int kAbovePill = 10;
constexpr double kCornerRadius = 12;
}  // namespace

TranscriptPopup::TranscriptPopup(Pill& pill, std::function<void()> onCopy, std::function<void()> onPolish,
                                 std::function<void()> onSTE)
    : pill_(pill) {
    makeFloating(*this);
    setWindowTitle(QStringLiteral("Murmurly transcript"));
    QFont font = this->font();
    font.setPointSizeF(13);
    title_ = new QLabel(QStringLiteral("Last transcript"), this);
    title_->setStyleSheet(QStringLiteral("color: #bbb; font-weight: bold; background: transparent;"));
    text_ = new QTextEdit(this);
    text_->setFont(font);
    text_->setReadOnly(true);
    text_->setFocusPolicy(Qt::NoFocus);
    text_->setFrameShape(QFrame::NoFrame);
    text_->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    auto button = [this](const char* title, std::function<void()> action) {
        auto* b = new QPushButton(QString::fromUtf8(title), this);
        // Buttons answer the first click without taking the focus from the user's field.
        b->setFocusPolicy(Qt::NoFocus);
        b->setAttribute(Qt::WA_ShowWithoutActivating);
        QObject::connect(b, &QPushButton::clicked, this, [action] {
            if (action) action();
        });
        return b;
    };
    copyButton_ = button("Copy", std::move(onCopy));
    polishButton_ = button("Polish", std::move(onPolish));
    steButton_ = button("STE", std::move(onSTE));
}

int TranscriptPopup::textHeightFor(int measuredHeight) {
    return std::clamp(measuredHeight + 10, minTextHeight, maxTextHeight);
}

int TranscriptPopup::textAreaHeight() const { return text_->height(); }

void TranscriptPopup::show(const std::string& text) {
    const QString t = QString::fromStdString(text);
    text_->setPlainText(t);
    const QRect measured =
        QFontMetrics(text_->font()).boundingRect(QRect(0, 0, measureWidth, 100000), Qt::TextWordWrap, t);
    const int textHeight = textHeightFor(measured.height());
    const int height = kMargin + kTitleHeight + kGap + textHeight + kGap + kButtonHeight + kButtonsBottom;
    resize(panelWidth, height);
    const int buttonsY = height - kButtonsBottom - kButtonHeight;
    steButton_->setGeometry(258, buttonsY, 70, kButtonHeight);
    polishButton_->setGeometry(162, buttonsY, 88, kButtonHeight);
    copyButton_->setGeometry(66, buttonsY, 88, kButtonHeight);
    text_->setGeometry(kMargin, buttonsY - kGap - textHeight, columnWidth, textHeight);
    title_->setGeometry(kMargin, kMargin, columnWidth, kTitleHeight);
    text_->setVerticalScrollBarPolicy(textHeight >= maxTextHeight ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    follow();
    QWidget::show();
    raise();
}

void TranscriptPopup::follow() {
    const QRect pill = pill_.geometry();
    move(pill.center().x() + 1 - panelWidth / 2, pill.top() - kAbovePill - height());
}

void TranscriptPopup::hide() { QWidget::hide(); }

void TranscriptPopup::setBusy(Busy busy) {
    busy_ = busy;
    polishButton_->setEnabled(busy == Busy::none);
    steButton_->setEnabled(busy == Busy::none);
    polishButton_->setText(busy == Busy::polish ? QStringLiteral("Polishing\u2026") : QStringLiteral("Polish"));
    steButton_->setText(busy == Busy::ste ? QStringLiteral("Rewriting\u2026") : QStringLiteral("STE"));
}

// The button is too narrow for the shortcut beside its title: it is the button's tool tip.
void TranscriptPopup::setSTEShortcut(const std::string& shortcut) {
    steButton_->setToolTip(shortcut.empty() ? QString() : QStringLiteral("Rewrite in STE (%1)").arg(QString::fromStdString(shortcut)));
}

void TranscriptPopup::fitShape() {
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    composited_ = fitToShape(*this, shape);
}

void TranscriptPopup::resizeEvent(QResizeEvent*) { fitShape(); }

void TranscriptPopup::showEvent(QShowEvent*) { fitShape(); }

void TranscriptPopup::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!composited_) p.fillRect(rect(), QColor(32, 32, 38));  // cut to the rounded shape
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 255, 255, 40), 1));
    p.setBrush(composited_ ? QColor(32, 32, 38, 240) : QColor(32, 32, 38));
    p.drawRoundedRect(rect().adjusted(0, 0, -1, -1), kCornerRadius, kCornerRadius);
}

}  // namespace murmurly::ui
