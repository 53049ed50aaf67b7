#pragma once
// Links handed to this process as the running copy (the desktop's "hushnote:" handler starts a
// second copy, which passes the link on), for a command-line tool that waits for one while no app
// runs. The desktop backend installs a factory; make() answers nothing without one, or when
// another copy already receives the links.

#include <functional>
#include <memory>
#include <string>

namespace murmurly::platform {

class LinkReceiver {
public:
    using OnLink = std::function<void(const std::string& url)>;  // on the main thread
    virtual ~LinkReceiver() = default;

    using Factory = std::function<std::unique_ptr<LinkReceiver>(OnLink onLink)>;
    static void setFactory(Factory factory);
    static std::unique_ptr<LinkReceiver> make(OnLink onLink);
};

}  // namespace murmurly::platform
