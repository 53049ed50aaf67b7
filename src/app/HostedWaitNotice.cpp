#include "app/HostedWaitNotice.h"

#include <memory>

namespace murmurly {

std::string HostedWaitNotice::message(int secondsLeft) {
    return "Murmurly Pro: waiting " + std::to_string(secondsLeft) + "s";
}

Pro::Waiting HostedWaitNotice::make(bool skipFirstTick) const {
    auto first = std::make_shared<bool>(true);
    DictationPresenter* presenter = &presenter_;
    return [presenter, skipFirstTick, first](int secondsLeft) {
        const bool isFirst = *first;
        *first = false;
        if (isFirst && skipFirstTick) return;
        presenter->showHUD(message(secondsLeft), kTickSeconds);
    };
}

}  // namespace murmurly
