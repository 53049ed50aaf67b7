#pragma once
// What the hosted service runs for the signed-in account, as the callers that choose keys see it:
// a covered model or the language work (Polish, word suggestions) needs no key of the user's own.

#include <string>

namespace murmurly {

class HostedCoverage {
public:
    virtual ~HostedCoverage() = default;
    virtual bool covers(const std::string& model) const = 0;
    virtual bool coversLanguage() const = 0;
};

}  // namespace murmurly
