#include "app/HostedWaitNotice.h"

namespace murmurly {

std::string HostedWaitNotice::message(int secondsLeft) {
    return "Murmurly Pro: waiting " + std::to_string(secondsLeft) + "s";
}

Pro::Waiting HostedWaitNotice::make(bool skipFirstTick) const {
    struct Count {
        bool first = true;
        bool logged = false;
    };
    auto count = std::make_shared<Count>();
    DictationPresenter* presenter = &presenter_;
    return [presenter, log = log_, skipFirstTick, count](int secondsLeft) {
        const bool first = count->first;
        count->first = false;
        if (first && skipFirstTick) return;
        if (!count->logged) {
            count->logged = true;
            if (log) log("Murmurly Pro: waiting " + std::to_string(secondsLeft) + "s for a session");
        }
        presenter->showHUD(message(secondsLeft), kTickSeconds);
    };
}

}  // namespace murmurly
