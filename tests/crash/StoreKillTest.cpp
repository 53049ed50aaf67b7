// A child process saves the settings, rules, dictionary and history files in a loop and is
// killed with SIGKILL at random moments, hundreds of times. After every kill each file must parse
// and hold either what the last finished round saved or what the round in progress was saving:
// never a mix, a truncation or nothing. The next start must read the newest files, not mistake the
// temporary files a killed save leaves behind for them, and clear those.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/Files.h"
#include "settings/Config.h"
#include "settings/HistoryStore.h"
#include "test_support/TempDir.h"
#include "text/ReplacementStore.h"
#include "text/VocabularyStore.h"

namespace murmurly {
namespace {

constexpr int kKills = 300;
constexpr std::int64_t kKept = 8;      // rules and words kept: the oldest beyond go each round
constexpr int kSettingsKeys = 12;      // GEN plus K0..K10, all holding the round's number

struct Stores {
    std::unique_ptr<Config> config;
    std::unique_ptr<ReplacementStore> rules;
    std::unique_ptr<VocabularyStore> words;
    std::unique_ptr<HistoryStore> history;
};

Stores open(const std::filesystem::path& home) {
    Stores s;
    Config::Options c;
    c.home = home;
    const std::string settingsDir = (home / "settings").string();
    c.environment = [settingsDir](const std::string& name) -> std::optional<std::string> {
        if (name == "HUSHNOTE_HOME") return settingsDir;
        return std::nullopt;
    };
    c.executable = "/opt/murmurly/bin/murmurly";
    s.config = std::make_unique<Config>(std::move(c));
    ReplacementStore::Options r;
    r.file = s.config->rulesURL();
    r.keepLearned = [](const std::string&, const std::string&) { return true; };
    s.rules = std::make_unique<ReplacementStore>(std::move(r));
    VocabularyStore::Options v;
    v.file = s.config->dir() / "vocabulary.json";
    s.words = std::make_unique<VocabularyStore>(std::move(v));
    HistoryStore::Options h;
    h.file = s.config->historyURL();
    s.history = std::make_unique<HistoryStore>(std::move(h));
    return s;
}

// The number after `prefix` in `text`, when that is all the text holds.
std::optional<std::int64_t> numberAfter(std::string_view prefix, std::string_view text) {
    if (!text.starts_with(prefix) || text.size() == prefix.size()) return std::nullopt;
    std::int64_t n = 0;
    for (char c : text.substr(prefix.size())) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return n;
}

// One round: every file saved once or twice, each save a whole state of the file.
void saveRound(Stores& s, std::int64_t round) {
    const std::string n = std::to_string(round);
    Config::Env env{{"GEN", n}};
    for (int k = 0; k + 1 < kSettingsKeys; ++k) env["K" + std::to_string(k)] = n;
    s.config->write(env);

    s.rules->upsert("w" + n, "v" + n, false, false);
    for (const auto& rule : s.rules->rules()) {
        if (auto m = numberAfter("w", rule.from); m && *m <= round - kKept) s.rules->remove(rule.id);
    }

    (void)s.words->add("word" + n);
    std::set<std::string> old;
    for (const auto& word : s.words->words()) {
        if (auto m = numberAfter("word", word.text); m && *m <= round - kKept) old.insert(word.id);
    }
    if (!old.empty()) (void)s.words->remove(old);

    s.history->add("round " + n, 1.0, "m");
}

// The round a file's content belongs to, after checking that it is one whole save; the failure
// says what is wrong.
struct Reading {
    std::optional<std::int64_t> round;
    std::string failure;
};

Reading readSettings(const std::filesystem::path& file) {
    auto content = files::readFile(file);
    if (!content) return {std::nullopt, "unreadable: " + content.message()};
    const Config::Env env = Config::parse(*content);
    if (env.size() != kSettingsKeys) return {std::nullopt, "holds " + std::to_string(env.size()) + " keys"};
    auto round = numberAfter("", env.at("GEN"));
    for (const auto& [key, value] : env) {
        if (value != env.at("GEN")) return {std::nullopt, key + " is from another save"};
    }
    if (!round) return {std::nullopt, "GEN is not a number"};
    return {round, ""};
}

Reading readRules(const std::filesystem::path& file) {
    auto content = files::readFile(file);
    if (!content) return {std::nullopt, "unreadable: " + content.message()};
    auto rules = ReplacementStore::decode(*content, std::chrono::system_clock::now());
    if (!rules) return {std::nullopt, rules.message()};
    std::optional<std::int64_t> newest;
    for (const auto& rule : rules.value()) {
        auto from = numberAfter("w", rule.from);
        if (!from || numberAfter("v", rule.to) != from) return {std::nullopt, "rule " + rule.from + " is torn"};
        newest = std::max(newest.value_or(0), *from);
    }
    if (!newest) return {std::nullopt, "no rules"};
    return {newest, ""};
}

Reading readWords(const std::filesystem::path& file) {
    auto content = files::readFile(file);
    if (!content) return {std::nullopt, "unreadable: " + content.message()};
    auto words = VocabularyStore::decode(*content);
    if (!words) return {std::nullopt, words.message()};
    std::optional<std::int64_t> newest;
    for (const auto& word : words.value()) {
        auto n = numberAfter("word", word.text);
        if (!n) return {std::nullopt, "word " + word.text + " is torn"};
        newest = std::max(newest.value_or(0), *n);
    }
    if (!newest) return {std::nullopt, "no words"};
    return {newest, ""};
}

Reading readHistory(const std::filesystem::path& file) {
    auto content = files::readFile(file);
    if (!content) return {std::nullopt, "unreadable: " + content.message()};
    auto entries = HistoryStore::decode(*content, std::chrono::system_clock::now());
    if (!entries) return {std::nullopt, entries.message()};
    if (entries.value().empty() || entries.value().size() > HistoryStore::kCap) return {std::nullopt, "wrong size"};
    std::optional<std::int64_t> previous;
    for (const auto& entry : entries.value()) {
        auto n = numberAfter("round ", entry.text);
        if (!n) return {std::nullopt, "entry " + entry.text + " is torn"};
        if (previous && *n >= *previous) return {std::nullopt, "entries out of order"};
        previous = n;
    }
    return {numberAfter("round ", entries.value().front().text), ""};
}

std::vector<std::filesystem::path> temporaryFiles(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".") && name.find("tmp") != std::string::npos) found.push_back(entry.path());
    }
    return found;
}

// Runs rounds from `first` until killed; writes each finished round's number to `ackFd`, and one
// byte before the first round so that the parent knows the stores are open.
[[noreturn]] void child(const std::filesystem::path& home, std::int64_t first, int ackFd) {
    Stores s = open(home);
    const std::int64_t ready = -1;
    (void)::write(ackFd, &ready, sizeof ready);
    for (std::int64_t round = first;; ++round) {
        saveRound(s, round);
        (void)::write(ackFd, &round, sizeof round);
    }
}

TEST(StoreKillTest, AKilledSaveLeavesEveryFileOldOrNewAndTheNextStartReadsTheNewest) {
    test::TempDir home;
    std::int64_t next = 1;
    {
        Stores s = open(home.path());
        saveRound(s, next++);
    }
    const std::filesystem::path dir = home.path() / "settings";
    struct File {
        const char* name;
        std::filesystem::path path;
        Reading (*read)(const std::filesystem::path&);
        std::int64_t round = 1;
    };
    File stores[] = {{"settings", dir / ".env", readSettings},
                     {"rules", dir / "replacements.json", readRules},
                     {"dictionary", dir / "vocabulary.json", readWords},
                     {"history", dir / "history.json", readHistory}};

    std::mt19937 random(20261213);
    int killedMidRound = 0;
    std::chrono::microseconds roundTime{2000};
    for (int kill = 0; kill < kKills; ++kill) {
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const std::int64_t first = next;
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(pipeFds[0]);
            child(home.path(), first, pipeFds[1]);
        }
        ::close(pipeFds[1]);
        std::int64_t ready = 0;
        ASSERT_EQ(::read(pipeFds[0], &ready, sizeof ready), static_cast<ssize_t>(sizeof ready));
        // Anywhere within the next few rounds, so that every point of every save gets hit.
        const auto start = std::chrono::steady_clock::now();
        std::uniform_int_distribution<std::int64_t> delay(0, 3 * roundTime.count());
        ::usleep(static_cast<useconds_t>(delay(random)));
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        const auto lived = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);

        std::optional<std::int64_t> finished;
        std::int64_t acked = 0;
        while (::read(pipeFds[0], &acked, sizeof acked) == static_cast<ssize_t>(sizeof acked)) finished = acked;
        ::close(pipeFds[0]);
        if (finished && *finished >= first) {
            roundTime = std::max(std::chrono::microseconds(200), lived / (*finished - first + 1));
        }

        // Old: what the file held before this child, or the last round it finished. New: the
        // round it was in when it died.
        const std::int64_t inProgress = finished ? *finished + 1 : first;
        bool midRound = false;
        for (File& f : stores) {
            const Reading reading = f.read(f.path);
            ASSERT_TRUE(reading.round.has_value()) << f.name << " after kill " << kill << ": " << reading.failure;
            const std::int64_t old = finished ? *finished : f.round;
            EXPECT_TRUE(*reading.round == old || *reading.round == inProgress)
                << f.name << " after kill " << kill << " holds round " << *reading.round << ", expected "
                << old << " or " << inProgress;
            midRound = midRound || *reading.round == inProgress;
            f.round = *reading.round;
        }
        if (midRound) ++killedMidRound;
        next = inProgress + 1;
        if (HasFailure()) return;
    }
    // The kills must have landed inside rounds, not only between them.
    EXPECT_GT(killedMidRound, kKills / 10);

    // The next start: the temporary files of killed saves are never taken for the files; those
    // old enough to be sure no save still runs are removed, the stores read the newest rounds and
    // save over them as usual.
    const auto leftovers = temporaryFiles(dir);
    RecordProperty("leftover_temporary_files", static_cast<int>(leftovers.size()));
    ASSERT_FALSE(leftovers.empty()) << "no kill landed inside a write";
    const auto stale = std::filesystem::file_time_type::clock::now() - 2 * files::kStaleTemporaryAge;
    for (const auto& file : leftovers) std::filesystem::last_write_time(file, stale);
    const auto inFlight = dir / ".history.json.tmp-inflight";
    ASSERT_TRUE(files::writeFileAtomically(inFlight, "[]"));
    Stores s = open(home.path());
    EXPECT_EQ(temporaryFiles(dir), std::vector<std::filesystem::path>{inFlight});
    EXPECT_EQ(s.config->text("GEN"), std::to_string(stores[0].round));
    EXPECT_EQ(s.history->entries().front().text, "round " + std::to_string(stores[3].round));
    EXPECT_TRUE(s.rules->rule("w" + std::to_string(stores[1].round)).has_value());
    const auto words = s.words->words();
    EXPECT_TRUE(std::any_of(words.begin(), words.end(),
                            [&](const DictionaryWord& w) { return w.text == "word" + std::to_string(stores[2].round); }));
    saveRound(s, next);
    for (File& f : stores) EXPECT_EQ(f.read(f.path).round, next) << f.name;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        EXPECT_FALSE(name.find(".unreadable-") != std::string::npos) << name << ": a store found its file unreadable";
    }
}

}  // namespace
}  // namespace murmurly
