#pragma once
// Menu commands whose services other parts of the system bring: the STE rewrite and the update
// check.

namespace murmurly {

class MenuCommands {
public:
    virtual ~MenuCommands() = default;
    virtual void steRewrite() = 0;
    virtual void checkForUpdates() = 0;
    virtual bool hasSTERewrite() const = 0;
    virtual bool hasUpdateCheck() const = 0;
};

}  // namespace murmurly
