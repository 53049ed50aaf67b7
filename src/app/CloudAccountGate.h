#pragma once
// The account as the controller sees it, backed by the sync engine's sign-in.

#include "app/AccountGate.h"
#include "cloud/CloudSync.h"

namespace murmurly {

class CloudAccountGate : public AccountGate {
public:
    explicit CloudAccountGate(CloudSync& cloud) : cloud_(cloud) {}
    bool isSignedIn() override { return cloud_.signedIn(); }
    bool handleURL(const std::string& url) override { return cloud_.handle(url); }

private:
    CloudSync& cloud_;
};

}  // namespace murmurly
