#pragma once
// The HUD: a short message above the pill that hides itself, or the live preview of the words
// heard so far. A message too wide for one line wraps onto a second; beyond that its end is cut,
// never its start.

#include <QWidget>

#include "platform/Indicators.h"

class QLabel;
class QPlainTextEdit;
class QTimer;

namespace murmurly::ui {

class Hud : public QWidget, public platform::HudDisplay {
public:
    Hud();
    void show(const std::string& text, std::optional<double> autohide) override;
    void showLive(const std::string& text) override;
    void hide() override;

    static constexpr int minWidth = 200;
    static constexpr int maxWidth = 520;
    static constexpr int height = 40;
    static constexpr int padding = 34;
    static constexpr int bottomOffset = 76;
    static constexpr int liveWidth = 460;
    static constexpr int liveMaxLines = 4;
    static constexpr int messageMaxLines = 2;
    // The panel width for a text of the given measured width.
    static int widthFor(int textWidth);
    // The lines a message is shown on: one when it fits `width`, else wrapped at word boundaries
    // onto at most messageMaxLines, the last cut at its end with an ellipsis.
    static QStringList linesFor(const QString& message, const QFont& font, int width);

    // What the HUD shows (a wrapped message's lines joined by line feeds).
    QString text() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    void place(int width, int height);
    void fitShape();

    QLabel* label_;
    QPlainTextEdit* liveText_;
    QTimer* hideTimer_;
    bool composited_ = true;
};

}  // namespace murmurly::ui
