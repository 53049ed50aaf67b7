#pragma once
// The cloud account as the account pane shows it. The service announces every change with
// "hushnote.accountChanged"; a build without account sync supplies none.

#include <optional>
#include <string>
#include <vector>

#include "base/Dates.h"

namespace murmurly::ui {

struct AccountStatus {
    bool signedIn = false;
    std::string email;                     // empty while not known
    std::vector<std::string> syncedKinds;  // "env", "replacements", "vocabulary", "history"
    std::optional<dates::WallTime> lastSync;
    std::optional<std::string> lastError;
};

class AccountService {
public:
    virtual ~AccountService() = default;
    virtual AccountStatus status() = 0;
    // Starts a sign-in (the browser); the account announces its outcome.
    virtual void signIn() = 0;
    virtual void signOut() = 0;
};

}  // namespace murmurly::ui
