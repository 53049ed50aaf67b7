#pragma once
// The dictation's feedback on the desktop: the floating pill, the HUD and the sound cues (which
// honour the "SOUNDS" setting). A success shows on the pill for a moment and then returns it to
// idle.

#include "app/DictationPresenter.h"
#include "base/Executor.h"
#include "platform/Indicators.h"
#include "platform/Sounds.h"
#include "settings/Config.h"

namespace murmurly {

class IndicatorPresenter : public DictationPresenter {
public:
    static constexpr double kSuccessSeconds = 0.9;

    IndicatorPresenter(Queue& main, Config& config, platform::PillDisplay& pill, platform::HudDisplay& hud,
                       platform::Sounds& sounds)
        : main_(main), config_(config), pill_(pill), hud_(hud), sounds_(sounds) {}

    void setPillState(platform::PillState state) override;
    void setPolishing(bool polishing) override { pill_.setPolishing(polishing); }
    using DictationPresenter::showHUD;
    void showHUD(const std::string& text, std::optional<double> seconds) override { hud_.show(text, seconds); }
    void hideHUD() override { hud_.hide(); }
    void playSound(platform::Sound sound) override;

private:
    Queue& main_;
    Config& config_;
    platform::PillDisplay& pill_;
    platform::HudDisplay& hud_;
    platform::Sounds& sounds_;
    Timer successTimer_;
};

}  // namespace murmurly
