#pragma once
// The account as the controller's start gate and the sign-in link see it.

#include <string>

namespace murmurly {

class AccountGate {
public:
    virtual ~AccountGate() = default;
    virtual bool isSignedIn() = 0;
    // A "hushnote://auth" link; true when it signed the user in.
    virtual bool handleURL(const std::string& url) = 0;
};

}  // namespace murmurly
