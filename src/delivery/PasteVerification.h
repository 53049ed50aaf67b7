#pragma once
// Predicts what the focused field must look like after a paste and classifies each later reading
// of it: confirmed, still waiting, or unverified with a reason.

#include <functional>
#include <memory>
#include <string>

#include "delivery/LiveTextEditor.h"

namespace murmurly {

class PasteVerification {
public:
    struct Result {
        enum class Kind { unverified, waiting, confirmed };
        Kind kind = Kind::waiting;
        std::string reason;  // for unverified

        static Result unverified(std::string why) { return {Kind::unverified, std::move(why)}; }
        static Result waiting() { return {Kind::waiting, {}}; }
        static Result confirmed() { return {Kind::confirmed, {}}; }
        bool operator==(const Result&) const = default;
    };
    // Seconds on a monotonic clock.
    using Now = std::function<double()>;

    // nullptr when the field cannot be read or its selection is not a usable range.
    static std::unique_ptr<PasteVerification> create(std::shared_ptr<LiveTextEditor> editor,
                                                     const std::string& pasted, Now now);

    // The field is still the target and unchanged since staging.
    bool canDispatch();
    Result poll();

    const LiveTextSnapshot& before() const { return before_; }
    const LiveTextSnapshot& after() const { return after_; }
    double deadline() const { return deadline_; }

private:
    PasteVerification() = default;

    std::shared_ptr<LiveTextEditor> editor_;
    LiveTextSnapshot before_;
    LiveTextSnapshot after_;
    Now now_;
    double deadline_ = 0;
};

}  // namespace murmurly
