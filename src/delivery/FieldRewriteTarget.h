#pragma once
// The focused field of another application (or its selection), captured for a rewrite and later
// replaced through the clipboard: the text to replace is selected, pasted over, and the field is
// read back until it holds exactly what it should. Nothing is pasted when the field changed while
// the rewrite ran; the user's clipboard comes back only after a confirmed readback.
//
// Main thread only.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "base/Executor.h"
#include "platform/Accessibility.h"
#include "platform/Clipboard.h"
#include "platform/KeyEvents.h"
#include "platform/Workspace.h"

namespace murmurly {

class FieldRewriteTarget {
public:
    // Longer targets (in Characters, trimmed) are refused: select the part to rewrite.
    static constexpr std::size_t kMaxLength = 6000;
    static constexpr std::size_t kMaxFieldUTF16 = 1'000'000;
    static constexpr double kSelectCheckDelay = 0.05;
    static constexpr double kSelectAllCheckDelay = 0.12;
    static constexpr double kReadbackInterval = 0.1;
    static constexpr double kReadbackDeadline = 1.5;
    static constexpr double kRestoreDelay = 0.3;

    struct Services {
        Executor& executor;
        platform::Accessibility& accessibility;
        platform::Workspace& workspace;
        platform::KeystrokePoster& poster;
        platform::Clipboard& clipboard;
    };

    struct Refusal {
        enum class Kind { tooLong, noField, secure, terminal, empty };
        Kind kind = Kind::noField;
        std::size_t count = 0;  // tooLong: the Characters of the target
        std::string reason;     // for the log
    };

    struct Outcome {
        enum class Kind { notPasted, confirmed, unverified };
        Kind kind = Kind::notPasted;
        std::string reason;  // notPasted
    };

    static std::variant<FieldRewriteTarget, Refusal> capture(const Services& services);

    // Completes once, posted. notPasted reasons: "no paste permission", "the field changed while
    // rewriting", "could not select the text to replace", "no paste event".
    void replace(const Services& services, const std::string& text, std::function<void(Outcome)> completion) const;

    // Line endings made "\n", the whole trimmed: what a host may change without changing the text.
    static std::string normalized(std::string_view text);
    // The terminal a focused field belongs to, by the application's id or name, or by its role.
    static std::optional<std::string> terminalReason(const std::string& appId, const std::string& name,
                                                     const std::string& subrole);

    int pid = 0;
    platform::AXElement element;
    std::string text;            // the whole value, no-break spaces made plain
    platform::AXRange selection;  // at capture
    platform::AXRange range;      // what is replaced: the selection, or the whole text
    bool isSingleLine = false;

    std::string target() const;
    bool wholeField() const;

private:
    struct Run;
};

}  // namespace murmurly
