#include "app/IndicatorPresenter.h"

namespace murmurly {

void IndicatorPresenter::setPillState(platform::PillState state) {
    successTimer_.cancel();
    pill_.setState(state);
    if (state != platform::PillState::success) return;
    successTimer_ = main_.schedule(seconds(kSuccessSeconds), [this] {
        if (pill_.state() == platform::PillState::success) pill_.setState(platform::PillState::idle);
    });
}

void IndicatorPresenter::playSound(platform::Sound sound) {
    if (config_.sounds()) sounds_.play(sound);
}

}  // namespace murmurly
