#pragma once
// Everything the settings window works with: the stores that own the data it shows (each pane
// reads and writes through them and listens to their notifications), and the services other parts
// of the system bring. A missing service shows as "not available in this build".

#include "base/Log.h"
#include "base/NotificationCenter.h"
#include "platform/Defaults.h"
#include "platform/Workspace.h"
#include "settings/Config.h"
#include "settings/HistoryStore.h"
#include "text/ReplacementStore.h"
#include "text/SkippedStore.h"
#include "text/VocabularyStore.h"
#include "ui/settings/AccountService.h"
#include "ui/settings/AppActions.h"
#include "ui/settings/KeyCheck.h"
#include "ui/settings/WordSuggestions.h"

namespace murmurly::ui {

struct SettingsServices {
    Config& config;
    ReplacementStore& rules;
    VocabularyStore& words;
    SkippedStore& skipped;
    HistoryStore& history;
    NotificationCenter& notifications;
    platform::Workspace& workspace;
    platform::Defaults& defaults;  // the consent flag and the window's size
    LogFn log;
    KeyCheck* keyCheck = nullptr;
    AccountService* account = nullptr;
    WordSuggestions* suggestions = nullptr;
    AppActions* actions = nullptr;
};

// The consent flag the dictation gate reads (absent: not given).
inline constexpr const char* kConsentDefaultsKey = "AIConsentV1";
// The window's size as the user left it, "WIDTHxHEIGHT".
inline constexpr const char* kWindowSizeDefaultsKey = "SettingsWindowSize";

}  // namespace murmurly::ui
