#pragma once
// The pill, the HUD and the popup float above every window and never take the keyboard focus or
// activate the app: dictation goes to the field the user was in.

class QWidget;

namespace murmurly::ui {

void makeFloating(QWidget& window);

}  // namespace murmurly::ui
