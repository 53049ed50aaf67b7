#pragma once
// The transcript popup: the last transcript above the pill with Copy, Polish and STE buttons.

#include <QWidget>

#include <functional>

#include "platform/Indicators.h"

class QLabel;
class QPushButton;
class QTextEdit;

namespace murmurly::ui {

class Pill;

class TranscriptPopup : public QWidget, public platform::TranscriptPopupDisplay {
public:
    TranscriptPopup(Pill& pill, std::function<void()> onCopy, std::function<void()> onPolish,
                    std::function<void()> onSTE);

    void show(const std::string& text) override;
    void hide() override;
    bool isVisible() const override { return QWidget::isVisible(); }
    void setBusy(Busy busy) override;
    void setSTEShortcut(const std::string& shortcut) override;
    // Keeps the popup above the pill after the pill moved.
    void follow();

    static constexpr int panelWidth = 340;
    static constexpr int columnWidth = 316;
    static constexpr int measureWidth = 310;
    static constexpr int minTextHeight = 26;
    static constexpr int maxTextHeight = 150;
    // The text area's height for a text of the given measured height.
    static int textHeightFor(int measuredHeight);

    int textAreaHeight() const;
    QPushButton* copyButton() const { return copyButton_; }
    QPushButton* polishButton() const { return polishButton_; }
    QPushButton* steButton() const { return steButton_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    void fitShape();

    Pill& pill_;
    QLabel* title_;
    QTextEdit* text_;
    QPushButton* copyButton_;
    QPushButton* polishButton_;
    QPushButton* steButton_;
    Busy busy_ = Busy::none;
    bool composited_ = true;
};

}  // namespace murmurly::ui
