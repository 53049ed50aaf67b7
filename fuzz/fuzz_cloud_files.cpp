// The account and sync-state files ("account.json", "sync-state.json") holding any bytes. The first
// byte picks the file, the rest is its content. Reading never throws: the account is either
// none or one with a token, the state is either what the file holds or nothing agreed; what was
// read, written and read back is the same value, and so is it after a second round.
#include <unistd.h>

#include <exception>
#include <filesystem>
#include <fstream>

#include "FuzzCheck.h"
#include "base/Json.h"
#include "cloud/CloudAccount.h"
#include "cloud/CloudSync.h"

using murmurly::CloudAccount;
using State = murmurly::CloudSync::State;
namespace json = murmurly::json;

namespace {

const std::filesystem::path& folder() {
    static const std::filesystem::path dir = [] {
        auto path = std::filesystem::temp_directory_path() / ("murmurly-fuzz-cloud-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        std::atexit([] { std::error_code ignored; std::filesystem::remove_all(folder(), ignored); });
        return path;
    }();
    return dir;
}

void write(const char* name, std::string_view bytes) {
    std::ofstream out(folder() / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool sameState(const State& a, const State& b) { return a.remote == b.remote && a.local == b.local; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view content = murmurly::fuzz::bytes(data + 1, size - 1);
    const auto parsed = json::parse(content);
    const bool object = parsed && parsed->is_object();

    try {
        if (data[0] & 1) {
            write(CloudAccount::kFileName, content);
            const auto account = CloudAccount::load(folder());
            if (!object) FUZZ_REQUIRE(!account);
            if (!account) return 0;
            FUZZ_REQUIRE(!account->token.empty());
            FUZZ_REQUIRE(json::getString(*parsed, "token") == account->token);
            FUZZ_REQUIRE(account->save(folder()).ok());
            const auto again = CloudAccount::load(folder());
            FUZZ_REQUIRE(again && *again == *account);
            FUZZ_REQUIRE(again->save(folder()).ok());
            FUZZ_REQUIRE(CloudAccount::load(folder()) == account);
        } else {
            write(State::kFileName, content);
            const State state = State::load(folder());
            if (!object) FUZZ_REQUIRE(state.remote.empty() && state.local.empty());
            FUZZ_REQUIRE(state.save(folder()).ok());
            const State again = State::load(folder());
            FUZZ_REQUIRE(sameState(again, state));
            FUZZ_REQUIRE(again.save(folder()).ok());
            FUZZ_REQUIRE(sameState(State::load(folder()), state));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "threw: %s\n", e.what());
        FUZZ_REQUIRE(false);
    }
    return 0;
}
