// `murmurly account [status | sign-in | sign-out]` and `murmurly sync`: the account and one sync
// pass from a terminal, through the same files and service as the app.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <istream>
#include <ostream>
#include <thread>

#include "app/Commands.h"
#include "cloud/CloudSync.h"
#include "platform/LinkReceiver.h"
#include "platform/NetworkRuntime.h"
#include "settings/Config.h"

extern char** environ;

namespace murmurly::app {

namespace {

std::string hostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

// $BROWSER when set (a script in tests), else the desktop's opener. Not waited for: an opener may
// stay until the browser closes, and the link it ends on comes back over the session bus, which
// this command must be free to answer meanwhile. A reaper collects it and says when it failed.
bool openInBrowser(const std::string& url) {
    const char* browser = std::getenv("BROWSER");
    const std::string program = browser && *browser ? browser : "xdg-open";
    std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(url.c_str()), nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            static constexpr char kFailed[] = "account: the browser did not open; open the address above yourself\n";
            (void)!::write(STDERR_FILENO, kFailed, sizeof kFailed - 1);
        }
    }).detach();
    return true;
}

constexpr int kSignInPolls = 1200;  // a minute of 50 ms looks
constexpr double kLinkWaitSeconds = 600;
constexpr double kSignOutWaitSeconds = 3;

struct Session {
    std::unique_ptr<platform::NetworkRuntime> runtime;
    std::shared_ptr<CloudSync> cloud;
};

std::optional<Session> open(CommandIO& io, const char* name) {
    Session s;
    s.runtime = startNetworkCommand(name, io);
    if (!s.runtime) return std::nullopt;
    Config& config = Config::shared();
    s.cloud = CloudSync::make({s.runtime->executor(), s.runtime->http(), config.dir(),
                               [&config] { return config.syncURL(); }, [&config] { return config.siteURL(); },
                               openInBrowser, nullptr, [](const std::string& line) { Config::shared().log(line); },
                               hostName()});
    return s;
}

void printReport(const SyncReport& report, CommandIO& io) {
    auto line = [&](const char* what, const std::vector<std::string>& kinds) {
        if (kinds.empty()) return;
        io.out << what;
        for (std::size_t i = 0; i < kinds.size(); ++i) io.out << (i ? ", " : " ") << kinds[i];
        io.out << "\n";
    };
    line("downloaded", report.downloaded);
    line("uploaded", report.uploaded);
    line("merged", report.merged);
    if (report.downloaded.empty() && report.uploaded.empty() && report.merged.empty() && !report.error)
        io.out << "already in step\n";
}

int runPass(Session& s, CommandIO& io, const char* name) {
    int status = 0;
    s.runtime->executor().main().post([&] {
        s.cloud->syncNow([&](const SyncReport& report) {
            printReport(report, io);
            if (report.error) {
                io.err << name << ": " << *report.error << "\n";
                status = 1;
            }
            s.runtime->quit(0);
        });
    });
    s.runtime->run();
    return status;
}

}  // namespace

int runAccount(const std::vector<std::string>& args, CommandIO& io) {
    constexpr const char* kUsage = "usage: murmurly account [status | sign-in | sign-out]\n";
    const std::string verb = args.empty() ? "status" : args[0];
    if (args.size() > 1) {
        io.err << kUsage;
        return 2;
    }
    auto session = open(io, "account");
    if (!session) return 1;
    CloudSync& cloud = *session->cloud;
    if (verb == "status") {
        if (!cloud.signedIn()) {
            io.out << "not signed in\n";
            return 0;
        }
        io.out << "signed in" << (cloud.email() ? " as " + *cloud.email() : std::string()) << "\n";
        const auto kinds = cloud.syncedKinds();
        io.out << "in step:";
        if (kinds.empty()) io.out << " nothing yet";
        for (const auto& k : kinds) io.out << " " << k;
        io.out << "\n" << (cloud.localChanged() ? "changed here since the last sync\n" : "");
        return 0;
    }
    if (verb == "sign-out") {
        if (!cloud.signedIn()) {
            io.out << "not signed in\n";
            return 0;
        }
        session->runtime->executor().main().post([&] {
            // The local sign-out is what counts: the service is told, but not waited for long.
            cloud.signOut([&] { session->runtime->quit(0); });
            session->runtime->executor().main().postDelayed(seconds(kSignOutWaitSeconds),
                                                            [&] { session->runtime->quit(0); });
        });
        session->runtime->run();
        io.out << "signed out\n";
        return 0;
    }
    if (verb == "sign-in") {
        // While no app runs, this command is the running copy: the browser's link comes back to
        // it over the session bus. Otherwise the app would receive it, so the link is pasted here.
        bool linked = false;
        auto receiver = platform::LinkReceiver::make([&](const std::string& link) {
            if (linked || !cloud.handle(link)) return;  // a refused link is logged; keep waiting
            linked = true;
            session->runtime->quit(0);
        });
        const std::string url = cloud.beginSignIn();
        if (receiver) {
            io.out << "Sign in in the browser (" << url << "); waiting for it to come back...\n";
            io.out.flush();
            session->runtime->executor().main().postDelayed(seconds(kLinkWaitSeconds), [&] { session->runtime->quit(0); });
            session->runtime->run();
            receiver.reset();
            if (!linked) {
                io.err << "account: no sign-in link came back\n";
                return 1;
            }
        } else {
            io.out << "Sign in in the browser (" << url << ").\nThen paste the hushnote://auth link here:\n";
            io.out.flush();
            std::string link;
            while (std::getline(io.in, link)) {
                while (!link.empty() && (link.back() == '\r' || link.back() == ' ')) link.pop_back();
                if (!link.empty()) break;
            }
            if (!cloud.handle(link)) {
                io.err << "account: that is not the link of this sign-in\n";
                return 1;
            }
        }
        // adopt() fetches the e-mail and runs the first pass; wait for it to end.
        int status = 0;
        int polls = 0;
        auto wait = std::make_shared<std::function<void()>>();
        *wait = [&, weakWait = std::weak_ptr<std::function<void()>>(wait)] {
            const bool ended = (cloud.lastSync() || cloud.lastError()) && !cloud.passRunning();
            if (ended || ++polls > kSignInPolls) {
                io.out << "signed in" << (cloud.email() ? " as " + *cloud.email() : std::string()) << "\n";
                if (auto error = cloud.lastError()) {
                    io.err << "account: " << *error << "\n";
                    status = 1;
                } else if (!ended) {
                    io.err << "account: the first sync has not finished yet\n";
                }
                session->runtime->quit(0);
                return;
            }
            if (auto again = weakWait.lock()) session->runtime->executor().main().postDelayed(seconds(0.05), *again);
        };
        session->runtime->executor().main().post(*wait);
        session->runtime->run();
        return status;
    }
    io.err << kUsage;
    return 2;
}

int runSync(const std::vector<std::string>& args, CommandIO& io) {
    if (!args.empty()) {
        io.err << "usage: murmurly sync\n";
        return 2;
    }
    auto session = open(io, "sync");
    if (!session) return 1;
    if (!session->cloud->signedIn()) {
        io.err << "sync: not signed in (murmurly account sign-in)\n";
        return 1;
    }
    return runPass(*session, io, "sync");
}

}  // namespace murmurly::app
