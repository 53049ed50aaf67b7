#pragma once
// The user's permission to send dictation to an AI service, asked once and kept in the per-user
// defaults ("AIConsentV1"; absent means not given).

#include <string>

#include "base/Log.h"
#include "platform/Alerts.h"
#include "platform/Defaults.h"
#include "platform/Workspace.h"

namespace murmurly {

class AIConsent {
public:
    static constexpr const char* defaultsKey = "AIConsentV1";

    AIConsent(platform::Defaults& defaults, platform::Alerts& alerts, platform::Workspace& workspace,
              std::string siteURL, LogFn log);

    bool given() const;
    void setGiven(bool given);
    // Answers true when consent is stored; otherwise asks the user, stores and answers the choice.
    bool ensure();

    static std::string explanation();
    static std::string messageText();
    // "privacy" under the website's base URL.
    static std::string privacyURL(const std::string& siteURL);

private:
    platform::Defaults& defaults_;
    platform::Alerts& alerts_;
    platform::Workspace& workspace_;
    std::string siteURL_;
    LogFn log_;
};

}  // namespace murmurly
