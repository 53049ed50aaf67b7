#include "app/AIConsent.h"

#include "settings/Config.h"

namespace murmurly {

namespace {
constexpr int kAllow = 0;
constexpr int kPrivacyPolicy = 1;
// A desktop alert cannot carry a link that leaves it open, so the privacy page is a button that
// opens the page and asks again. "Not Now" comes last: closing the alert picks the last button. Bounded so that a broken dialog cannot loop forever.
constexpr int kMaxPrivacyDetours = 20;
}  // namespace

AIConsent::AIConsent(platform::Defaults& defaults, platform::Alerts& alerts, platform::Workspace& workspace,
                     std::string siteURL, LogFn log)
    : defaults_(defaults), alerts_(alerts), workspace_(workspace), siteURL_(std::move(siteURL)),
      log_(std::move(log)) {}

bool AIConsent::given() const { return defaults_.boolValue(defaultsKey).value_or(false); }

void AIConsent::setGiven(bool value) { defaults_.setBool(defaultsKey, value); }

std::string AIConsent::messageText() {
    return std::string("Allow ") + APP_NAME + " to send your dictation to an AI service?";
}

std::string AIConsent::explanation() {
    return std::string("To turn speech into text, ") + APP_NAME +
           " sends each recording to the speech-recognition service of the model you pick \xE2\x80\x94 "
           "Soniox, Google Gemini, OpenRouter or iFlytek \xE2\x80\x94 using your own API key. "
           "Text for Polish and word suggestions goes to OpenRouter or Google Gemini the same way, and "
           "with the screenshot option on, so does a screenshot of the window you dictate into.\n\n"
           "Those services handle it under their own privacy policies. Nothing is sent to the makers of " +
           APP_NAME + ", and nothing is sent until you allow it.";
}

std::string AIConsent::privacyURL(const std::string& siteURL) {
    if (!siteURL.empty() && siteURL.back() == '/') return siteURL + "privacy";
    return siteURL + "/privacy";
}

bool AIConsent::ensure() {
    if (given()) return true;
    platform::Alert alert;
    alert.title = messageText();
    alert.message = explanation();
    alert.buttons = {"Allow", "Privacy Policy", "Not Now"};
    int choice = alerts_.runModal(alert);
    for (int detours = 0; choice == kPrivacyPolicy && detours < kMaxPrivacyDetours; ++detours) {
        workspace_.openURL(privacyURL(siteURL_));
        choice = alerts_.runModal(alert);
    }
    const bool allowed = choice == kAllow;
    setGiven(allowed);
    if (log_) log_(allowed ? "Consent: AI services allowed" : "Consent: AI services not allowed");
    return allowed;
}

}  // namespace murmurly
