#include "update/Updater.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "base/Crypto.h"
#include "base/Files.h"
#include "update/ArchiveUnpacker.h"
#include "update/InstallTree.h"
#include "update/ProcessRunner.h"
#include "update/UpdateError.h"
#include "update/Versions.h"

namespace murmurly::update {
namespace {

namespace fs = std::filesystem;

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Rename, or copy and delete when the two places are on different file systems (the temporary
// directory is often a tmpfs).
Status moveAcross(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (!ec) return Ok{};
    if (ec != std::errc::cross_device_link) return Error{ec.message()};
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove_all(to, ignored);
        return Error{ec.message()};
    }
    fs::remove_all(from, ec);
    return Ok{};
}

std::string lastWord(const std::string& text) {
    const auto end = text.find_last_not_of(" \t\r\n");
    if (end == std::string::npos) return {};
    const auto start = text.find_last_of(" \t\r\n", end);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

}  // namespace

std::shared_ptr<Updater> Updater::make(Options options) {
    return std::shared_ptr<Updater>(new Updater(std::move(options)));
}

std::shared_ptr<Updater> Updater::makeForThisProgram(Executor& executor, platform::Desktop& desktop, Config& config,
                                                     LogFn log) {
    const char* feed = std::getenv(kFeedVariable);
    const std::string site = config.siteURL().ends_with('/') ? config.siteURL() : config.siteURL() + "/";
    auto updater = make({executor, desktop.http(), desktop.alerts(), desktop.workspace(),
                         InstallTree::ofProgram(files::executablePath()), Config::appVersion(), kDefaultAppID,
                         feedAddress(feed ? std::optional<std::string>(feed) : std::nullopt, site), builtInPublicKey(),
                         site + "download", std::move(log), {}, {}, kMaxUnpackedBytes, {}, {}});
    updater->hooks.automaticChecksEnabled = [&config] { return config.checkForUpdates(); };
    updater->hooks.skippedVersion = [&config] { return config.skippedUpdate(); };
    updater->hooks.setSkippedVersion = [&config](const std::string& version) { config.set("UPDATE_SKIP", version); };
    return updater;
}

Updater::Updater(Options options) : options_(std::move(options)) {
    queue_ = options_.executor.makeSerialQueue(kQueueName);
    if (options_.temporaryDirectory.empty()) options_.temporaryDirectory = files::temporaryDirectory();
    if (options_.systemVersion.empty()) options_.systemVersion = Versions::runningSystemVersion();
    if (!options_.move) options_.move = moveAcross;
    if (!options_.relaunch) {
        options_.relaunch = [](const fs::path& program) {
            return ProcessRunner::startAfterThisProcessEnds(program, {"--background"});
        };
    }
}

std::string Updater::builtInPublicKey() { return MURMURLY_UPDATE_PUBLIC_KEY; }

std::string Updater::feedAddress(const std::optional<std::string>& environment, const std::string& siteURL) {
    if (environment && !environment->empty()) return *environment;
    return siteURL + (siteURL.ends_with('/') ? "" : "/") + "appcast.json";
}

void Updater::log(const std::string& line) const {
    if (options_.log) options_.log(line);
}

void Updater::setStatus(const std::string& line) const {
    if (hooks.status) hooks.status(line);
}

// --- scheduling and checking -------------------------------------------------------------------

void Updater::startAutomaticChecks(Duration after, Duration every) {
    std::weak_ptr<Updater> weak = weak_from_this();
    auto automatic = [weak] {
        auto self = weak.lock();
        if (self && (!self->hooks.automaticChecksEnabled || self->hooks.automaticChecksEnabled())) self->check(false);
    };
    firstTimer_ = options_.executor.main().schedule(after, [weak, automatic, every] {
        automatic();
        if (auto self = weak.lock()) self->timer_ = self->options_.executor.main().scheduleRepeating(every, automatic);
    });
}

void Updater::fetch(const std::string& url, double timeout, std::function<void(Result<std::string>)> done,
                    bool bulk) {
    platform::HttpRequest request;
    request.url = url;
    // An archive on a slow line may take longer than the time-out as long as it keeps coming.
    request.boundedAnswer = !bulk;
    // Never a cached copy: a stale feed would hide a release, a stale archive fail its checksum.
    request.headers = {{"Cache-Control", "no-cache"}, {"Pragma", "no-cache"}};
    request.timeout = seconds(timeout);
    options_.http.send(std::move(request), *queue_, [done = std::move(done)](Result<platform::HttpResponse> r) {
        if (!r) return done(Error{r.message().empty() ? "no response" : r.message()});
        if (r->status < 200 || r->status > 299) return done(Error{"HTTP " + std::to_string(r->status)});
        done(std::move(r->body));
    });
}

void Updater::check(bool interactive) {
    if (busy_) return;
    busy_ = true;
    std::weak_ptr<Updater> weak = weak_from_this();
    Queue& main = options_.executor.main();
    fetch(options_.feedURL, kFeedTimeoutSeconds, [weak, interactive, &main](Result<std::string> body) {
        Result<UpdateInfo> info = Error{};
        if (!body) {
            info = UpdateError::feed(body.message());
        } else if (body->size() > kMaxFeedBytes) {
            info = UpdateError::feed("malformed feed (larger than " + std::to_string(kMaxFeedBytes / 1024) + " KB)");
        } else {
            info = UpdateInfo::decode(*body);
            if (!info) info = UpdateError::feed("malformed feed (" + info.message() + ")");
        }
        main.post([weak, interactive, info = std::move(info)]() mutable {
            if (auto self = weak.lock()) self->handleCheck(std::move(info), interactive);
        });
    });
}

void Updater::handleCheck(Result<UpdateInfo> result, bool interactive) {
    busy_ = false;
    if (!result) {
        log("Update check failed: " + result.message());
        if (interactive) showError(result.message());
        return;
    }
    const UpdateInfo& info = *result;
    if (!Versions::isNewer(info.version, options_.currentVersion)) {
        log("Update check: " + options_.currentVersion + " is current");
        if (interactive) showUpToDate();
        return;
    }
    if (!Versions::osSatisfies(info.minOS, options_.systemVersion)) {
        log("Update " + info.version + " needs glibc " + info.minOS.value_or("?") + "; skipping");
        if (interactive) showUpToDate();
        return;
    }
    if (!interactive) {
        if (laterThisSession_.count(info.version)) return;
        if (hooks.skippedVersion && hooks.skippedVersion() == info.version) return;
    }
    offer(info);
}

void Updater::offer(const UpdateInfo& info) {
    if (hooks.activate) hooks.activate();
    std::string text = "You have " + options_.currentVersion + ".";
    if (info.notes && !info.notes->empty()) text += "\n\n" + *info.notes;
    text += "\n\nThe update is downloaded, its signature checked, and the app replaces itself and relaunches.";
    const int choice = options_.alerts.runModal({"Murmurly " + info.version + " is available", text,
                                                 {"Install and Relaunch", "Later", "Skip This Version"},
                                                 platform::Alert::Style::Informational});
    if (choice == 0) {
        performInstall(info);
    } else if (choice == 2) {
        if (hooks.setSkippedVersion) hooks.setSkippedVersion(info.version);
        log("Skipping update " + info.version);
    } else {
        laterThisSession_.insert(info.version);
    }
}

void Updater::showUpToDate() {
    options_.alerts.runModal({"You're up to date", "Murmurly " + options_.currentVersion + " is the latest version.",
                              {"OK"}, platform::Alert::Style::Informational});
}

void Updater::showError(const std::string& message) {
    const int choice = options_.alerts.runModal(
        {"Couldn't update", message, {"Download from Website", "Close"}, platform::Alert::Style::Warning});
    if (choice == 0) options_.workspace.openURL(options_.downloadPageURL);
}

// --- installing --------------------------------------------------------------------------------

void Updater::performInstall(const UpdateInfo& info) {
    busy_ = true;
    setStatus("Downloading Murmurly " + info.version + "\xE2\x80\xA6");
    log("Installing update " + info.version + " from " + info.url);
    std::weak_ptr<Updater> weak = weak_from_this();
    Queue& main = options_.executor.main();
    fetch(info.url, kDownloadTimeoutSeconds, [weak, info, &main](Result<std::string> archive) {
        auto self = weak.lock();
        if (!self) return;
        Status result = Ok{};
        if (!archive) {
            result = UpdateError::download(archive.message());
        } else {
            main.post([weak] {
                if (auto s = weak.lock()) s->setStatus("Installing\xE2\x80\xA6");
            });
            auto staged = self->installDownloaded(*archive, info);
            if (!staged) result = staged.error();
        }
        main.post([weak, result = std::move(result), info] {
            if (auto s = weak.lock()) s->finishInstall(result, info);
        });
    }, /*bulk=*/true);
}

Result<fs::path> Updater::installDownloaded(const std::string& archive, const UpdateInfo& info) {
    if (auto verified = verify(archive, info, options_.publicKey); !verified) return verified.error();
    auto staged = stage(archive, info);
    if (!staged) return staged.error();
    if (auto installed = install(*staged); !installed) return installed.error();
    // The staging folder, unless the archive's tree was the folder itself (moved away by now).
    if (!staged->filename().string().starts_with(kStagingPrefix)) {
        std::error_code ec;
        fs::remove_all(staged->parent_path(), ec);
    }
    return options_.installTree;
}

void Updater::finishInstall(Status result, const UpdateInfo& info) {
    busy_ = false;
    if (!result) {
        setStatus("");
        log("Update failed: " + result.message());
        showError(result.message());
        return;
    }
    log("Installed " + info.version + "; relaunching");
    if (auto started = options_.relaunch(options_.installTree / InstallTree::kProgram); !started) {
        // The new version is in place; it starts with the next launch.
        log("Update: " + started.message());
        setStatus("");
        return;
    }
    if (hooks.quit) hooks.quit();
}

Status Updater::verify(std::string_view archive, const UpdateInfo& info, std::string_view publicKeyBase64) {
    if (crypto::sha256Hex(archive) != lower(info.sha256)) return UpdateError::badHash();
    const auto signature = crypto::base64Decode(info.signature);
    const auto key = crypto::base64Decode(publicKeyBase64);
    if (!signature || !key || key->size() != 32 || !crypto::ed25519Verify(*key, archive, *signature))
        return UpdateError::badSignature();
    return Ok{};
}

Result<fs::path> Updater::stage(std::string_view archive, const UpdateInfo& info) {
    std::string pattern = (options_.temporaryDirectory / (std::string(kStagingPrefix) + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) return UpdateError::badArchive(std::string("no staging folder: ") + std::strerror(errno));
    const fs::path dir = pattern;
    const fs::path file = dir / kArchiveName;
    if (auto written = files::writeFileAtomically(file, archive, files::kPrivateFile); !written)
        return UpdateError::badArchive(written.message());
    if (auto unpacked = ArchiveUnpacker::unpack(file, dir, options_.maxUnpackedBytes); !unpacked)
        return UpdateError::badArchive(unpacked.message());
    std::error_code ec;
    fs::remove(file, ec);

    const auto tree = InstallTree::find(dir);
    if (!tree) return UpdateError::badArchive("it holds no Murmurly install (no " + std::string(InstallTree::kProgram) + ")");
    auto meta = InstallTree::readMetainfo(*tree, options_.expectedAppID);
    if (!meta) return UpdateError::badArchive(meta.message());
    if (meta->id != options_.expectedAppID) return UpdateError::wrongBundle(meta->id.empty() ? "no id" : meta->id);
    if (meta->version != info.version) return UpdateError::wrongVersion(meta->version.empty() ? "none" : meta->version, info.version);

    // The counterpart of a code-signature check: the new program starts here and says what it is.
    const ProcessOutput run = ProcessRunner::run(*tree / InstallTree::kProgram, {"--version"});
    if (run.status != 0 || lastWord(run.output) != info.version) {
        std::string what = run.output.empty() ? "no output" : run.output;
        if (run.status > 0) what += " (exit status " + std::to_string(run.status) + ")";
        return UpdateError::unsignedProgram(what);
    }
    return *tree;
}

Status Updater::install(const fs::path& stagedTree) {
    const fs::path tree = options_.installTree;
    const fs::path parent = tree.parent_path();
    // A packaged install belongs to the package manager, even when this user could write there.
    if (!InstallTree::isPortable(tree)) return UpdateError::notWritable(tree.string());
    if (::access(parent.c_str(), W_OK) != 0) return UpdateError::notWritable(parent.string());

    const std::string name = tree.filename().string();
    const fs::path incoming = parent / ("." + name + ".incoming");
    const fs::path old = parent / (name + ".old");
    std::error_code ec;
    fs::remove_all(incoming, ec);
    fs::remove_all(old, ec);
    // First next to the old tree, so that the swap itself is two renames in one folder.
    if (auto moved = options_.move(stagedTree, incoming); !moved)
        return UpdateError::install("couldn't move the new app in (" + moved.message() + ")");
    if (auto aside = options_.move(tree, old); !aside) {
        fs::remove_all(incoming, ec);
        return UpdateError::install("couldn't move the old app aside (" + aside.message() + ")");
    }
    if (auto in = options_.move(incoming, tree); !in) {
        (void)options_.move(old, tree);
        fs::remove_all(incoming, ec);
        return UpdateError::install("couldn't move the new app in (" + in.message() + ")");
    }
    fs::remove_all(old, ec);
    return Ok{};
}

}  // namespace murmurly::update
