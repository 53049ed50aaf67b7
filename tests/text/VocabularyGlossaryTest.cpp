#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "base/FakeExecutor.h"
#include "base/Files.h"
#include "base/Json.h"
#include "test_support/TempDir.h"
#include "text/Glossary.h"
#include "text/VocabularyStore.h"

namespace murmurly {
namespace {

using namespace std::chrono;
using json::Json;
using EditError = VocabularyStore::EditError;

std::vector<std::string> texts(const std::vector<DictionaryWord>& words) {
    std::vector<std::string> out;
    for (const auto& w : words) out.push_back(w.text);
    return out;
}

class VocabularyTest : public ::testing::Test {
protected:
    std::unique_ptr<VocabularyStore> make() {
        VocabularyStore::Options o;
        o.file = file;
        o.notifications = &center;
        o.now = [this] { return now; };
        return std::make_unique<VocabularyStore>(std::move(o));
    }
    std::unique_ptr<ReplacementStore> makeRules() {
        ReplacementStore::Options o;
        o.file = dir.path() / "settings" / "replacements.json";
        o.keepLearned = [](const std::string&, const std::string&) { return true; };
        return std::make_unique<ReplacementStore>(std::move(o));
    }
    int countPosts() {
        int n = 0;
        auto t = center.addObserver(notifications::rulesChanged, [&](const Notification&) { ++n; });
        executor.runUntilIdle();
        return n;
    }
    std::vector<std::string> directoryEntries() {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(file.parent_path())) {
            names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    test::TempDir dir;
    std::filesystem::path file = dir.path() / "settings" / "vocabulary.json";
    FakeExecutor executor;
    NotificationCenter center{executor.main()};
    system_clock::time_point now = system_clock::time_point(seconds(978307200 + 7000));
};

TEST(Vocabulary, Normalisation) {
    struct Case {
        std::string input;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {" Kubernetes ", "Kubernetes"},
        {"\t\xC2\xA0New York\r\n", "New York"},
        {"a<b", std::nullopt},
        {"<tag>", std::nullopt},
        {"line\nbreak", std::nullopt},
        {"para\xE2\x80\xA8graph", std::nullopt},
        {"tab\tinside", std::nullopt},
        {"bell\x07", std::nullopt},
        {"", std::nullopt},
        {" \n ", std::nullopt},
        {"微信", "微信"},
    };
    for (const auto& c : cases) EXPECT_EQ(VocabularyStore::normalized(c.input), c.expected) << c.input;
}

TEST_F(VocabularyTest, AddsThroughTheFileWithPrivatePermissions) {
    auto store = make();
    ASSERT_TRUE(store->add(" Kubernetes ").ok());
    EXPECT_EQ(countPosts(), 1);
    EXPECT_EQ(files::permissions(file.parent_path()), 0700u);
    EXPECT_EQ(files::permissions(file), 0600u);
    EXPECT_EQ(directoryEntries(), std::vector<std::string>{"vocabulary.json"});  // no temporary left

    auto j = *json::parse(*files::readFile(file));
    ASSERT_TRUE(j.is_array());
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(j[0]["text"], "Kubernetes");
    EXPECT_EQ(j[0]["auto"], false);
    EXPECT_DOUBLE_EQ(j[0]["created"].get<double>(), 7000.0);
    EXPECT_EQ(j[0]["id"].get<std::string>().size(), 36u);

    auto invalid = store->add("a<b");
    ASSERT_FALSE(invalid.ok());
    EXPECT_EQ(invalid.message(), "Enter a word or phrase without line breaks or < > characters.");
    ASSERT_TRUE(store->add("GitHub").ok());
    auto duplicate = store->add("github");
    ASSERT_FALSE(duplicate.ok());
    EXPECT_EQ(duplicate.message(), "This word is already in your dictionary.");
    EXPECT_FALSE(store->addLearned("GITHUB"));
    EXPECT_FALSE(store->addLearned("line\nbreak"));
    EXPECT_TRUE(store->addLearned("Grafana"));
    EXPECT_EQ(texts(store->words()), (std::vector<std::string>{"Grafana", "GitHub", "Kubernetes"}));
    EXPECT_TRUE(store->words()[0].autoAdded);
    EXPECT_EQ(countPosts(), 2);

    // Another store on the same file sees every change.
    auto reopened = make();
    EXPECT_EQ(reopened->words(), store->words());
}

TEST_F(VocabularyTest, AddAllSkipsInvalidAndDuplicateTexts) {
    auto store = make();
    ASSERT_TRUE(store->add("Existing").ok());
    auto added = store->addAll({"Foo", "foo", "Bar", "EXISTING", "x<y", "  "});
    ASSERT_TRUE(added.ok());
    EXPECT_EQ(*added, 2u);
    EXPECT_EQ(texts(store->words()), (std::vector<std::string>{"Foo", "Bar", "Existing"}));
}

TEST_F(VocabularyTest, UpdateRemoveAndUndoAgainstChangesByOthers) {
    auto store = make();
    ASSERT_TRUE(store->addAll({"alpha", "beta", "gamma", "delta"}).ok());
    auto words = store->words();
    ASSERT_EQ(words.size(), 4u);

    EXPECT_EQ(store->update(words[0].id, "Beta").message(), VocabularyStore::message(EditError::duplicate));
    EXPECT_EQ(store->update(words[0].id, "\n").message(), VocabularyStore::message(EditError::invalid));
    ASSERT_TRUE(store->update(words[0].id, " ALPHA ").ok());  // its own text in another case is fine
    EXPECT_EQ(store->words()[0].text, "ALPHA");
    EXPECT_EQ(store->words()[0].id, words[0].id);
    EXPECT_EQ(store->words()[0].created, words[0].created);

    // Another window removes "gamma"; editing it here is refused.
    auto other = make();
    ASSERT_TRUE(other->remove({words[2].id}).ok());
    auto missing = store->update(words[2].id, "Gamma");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.message(), "This word was removed. Add it again to keep it.");

    auto removed = store->remove({words[1].id, words[3].id});
    ASSERT_TRUE(removed.ok());
    EXPECT_EQ(texts(*removed), (std::vector<std::string>{"beta", "delta"}));
    ASSERT_TRUE(store->add("zeta").ok());
    ASSERT_TRUE(store->restore(*removed).ok());
    EXPECT_EQ(texts(store->words()), (std::vector<std::string>{"beta", "delta", "zeta", "ALPHA"}));
    // Restoring again adds nothing: the same ids (or texts) are present.
    ASSERT_TRUE(store->restore(*removed).ok());
    EXPECT_EQ(store->words().size(), 4u);
}

TEST_F(VocabularyTest, AnUnreadableFileIsNeverWrittenOver) {
    ASSERT_TRUE(files::createDirectories(file.parent_path()).ok());
    const std::string broken = R"([{"text": "no id or date"}])";
    ASSERT_TRUE(files::writeFileAtomically(file, broken).ok());
    auto store = make();
    EXPECT_TRUE(store->words().empty());
    EXPECT_FALSE(store->add("Word").ok());
    EXPECT_FALSE(store->addLearned("Word"));
    EXPECT_FALSE(store->reload().ok());
    EXPECT_EQ(*files::readFile(file), broken);
    EXPECT_EQ(countPosts(), 0);

    // A date the clock cannot hold makes the file unreadable too.
    ASSERT_TRUE(files::writeFileAtomically(file, R"([{"id": "A", "text": "Far", "created": 1e300}])").ok());
    EXPECT_FALSE(store->reload().ok());

    // A missing file is an empty list; an "auto" key may be absent.
    ASSERT_TRUE(files::writeFileAtomically(file, R"([{"id": "A", "text": "Kept", "created": 1.5}])").ok());
    ASSERT_TRUE(store->reload().ok());
    ASSERT_EQ(store->words().size(), 1u);
    EXPECT_FALSE(store->words()[0].autoAdded);
    std::filesystem::remove(file);
    ASSERT_TRUE(store->reload().ok());
    EXPECT_TRUE(store->words().empty());
}

TEST_F(VocabularyTest, AFailedWriteLeavesNoTemporaryFile) {
    // The settings "directory" is a file: nothing can be created there.
    VocabularyStore::Options o;
    o.file = dir.path() / "blocker" / "vocabulary.json";
    ASSERT_TRUE(files::writeFileAtomically(dir.path() / "blocker", "x").ok());
    VocabularyStore store(std::move(o));
    EXPECT_FALSE(store.add("Word").ok());
    EXPECT_TRUE(store.words().empty());
}

TEST_F(VocabularyTest, GlossaryPutsDictionaryWordsFirstThenTypedThenLearnedRules) {
    auto store = make();
    ASSERT_TRUE(store->addAll({"Kubernetes", "GitHub"}).ok());
    auto rules = makeRules();
    ASSERT_TRUE(rules->upsert("learned one", "LearnedTerm", true, false));
    ASSERT_TRUE(rules->upsert("get hub", "github", false, false));  // duplicate of a word, ignoring case
    ASSERT_TRUE(rules->upsert("we chat", "微信", false, false));     // no ASCII letter
    ASSERT_TRUE(rules->upsert("angle", "<b>", false, false));
    ASSERT_TRUE(rules->upsert("rare", "RareTerm", false, false));
    ASSERT_TRUE(rules->upsert("often", "OftenTerm", false, false));
    rules->apply("often often");
    EXPECT_EQ(Glossary::terms(*rules, *store),
              (std::vector<std::string>{"Kubernetes", "GitHub", "OftenTerm", "RareTerm", "LearnedTerm"}));

    // The vocabulary is re-read from the file: a word added elsewhere appears.
    auto other = make();
    ASSERT_TRUE(other->add("Prometheus").ok());
    EXPECT_EQ(Glossary::terms(*rules, *store).front(), "Prometheus");
    EXPECT_EQ(Glossary::dictionaryWords(*store), (std::vector<std::string>{"Prometheus", "Kubernetes", "GitHub"}));
}

TEST_F(VocabularyTest, GlossaryKeepsTheNewest200) {
    auto store = make();
    std::vector<std::string> many;
    for (int i = 0; i < 250; ++i) many.push_back("word" + std::to_string(i));
    ASSERT_TRUE(store->addAll(many).ok());
    auto rules = makeRules();
    ASSERT_TRUE(rules->upsert("get hub", "GitHub", false, false));
    ASSERT_TRUE(store->add("newest").ok());
    const auto terms = Glossary::terms(*rules, *store);
    ASSERT_EQ(terms.size(), Glossary::limit);
    EXPECT_EQ(terms.front(), "newest");
    EXPECT_EQ(terms.back(), "word198");
    EXPECT_EQ(std::count(terms.begin(), terms.end(), "GitHub"), 0);
}

TEST(Glossary, DictionaryTerm) {
    const std::set<std::string> known = {"Paris", "color"};
    auto isKnown = [&](std::string_view w) { return known.count(std::string(w)) != 0; };
    struct Case {
        const char* from;
        const char* to;
        std::optional<std::string> term;
    };
    const std::vector<Case> cases = {
        {"iphone", "iPhone", "iPhone"},
        {"git hub", "GitHub", "GitHub"},
        {"paris", "Paris", std::nullopt},  // an ordinary word merely capitalised
        {"london", "London", "London"},    // not known: a name worth keeping
        {"colour", "color", "color"},      // letters changed
        {"ios", "IOS", "IOS"},
        {"3d", "3D", "3D"},
        {"mp3", "MP3", "MP3"},
        {"wechat", "微信", std::nullopt},
        {"wechat", "WeChat微信", std::nullopt},
        {"x", "123", std::nullopt},
        {"x", "a<b", std::nullopt},
        {"x", " ", std::nullopt},
        {" PARIS ", "Paris", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Glossary::dictionaryTerm(c.from, c.to, isKnown), c.term) << c.from << " -> " << c.to;
    }
}

}  // namespace
}  // namespace murmurly
