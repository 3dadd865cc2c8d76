// The server's store on each engine: an offline message queued and taken, and the reads of a
// sign-in (contacts, blocks, contact file, waiting messages) for a user with 20 contacts.
// PostgreSQL runs on a throwaway local server with fsync off, SQLite on a temporary file in WAL
// mode with synchronous=NORMAL: neither waits for the disk at each commit.
#include "Store.h"
#include "support/PostgresProcess.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

namespace corvidserver {
namespace {

// arg 0: SQLite, 1: PostgreSQL.
std::unique_ptr<Store> OpenStore(benchmark::State& state, std::filesystem::path& file) {
    std::string error;
    std::string location;
    if (state.range(0) == 0) {
        file = std::filesystem::temp_directory_path() /
               ("corvid-bench-store-" + std::to_string(::getpid()) + ".db");
        std::filesystem::remove(file);
        location = file.string();
    } else {
        location = corvid::test::PostgresProcess::Shared().CreateDatabase(error);
    }
    auto store = location.empty() ? nullptr : Store::Open(location, error);
    if (!store) {
        state.SkipWithError(error.c_str());
        return nullptr;
    }
    for (int i = 0; i < 21; ++i) {
        const std::string key = "user" + std::to_string(i);
        store->CreateAccount({key, key, key + "@example.org", "secret"});
        if (i > 0) {
            store->AddContact("user0", key);
        }
    }
    store->AddBlock("user0", "user20");
    store->SetConfig("user0", std::string(2000, 'c'));
    state.SetLabel(state.range(0) == 0 ? "SQLite" : "PostgreSQL");
    return store;
}

void Cleanup(const std::filesystem::path& file) {
    if (!file.empty()) {
        for (const char* suffix : {"", "-wal", "-shm"}) {
            std::filesystem::remove(file.string() + suffix);
        }
    }
}

void BM_QueueAndTakeOfflineMessage(benchmark::State& state) {
    std::filesystem::path file;
    auto store = OpenStore(state, file);
    if (!store) {
        return;
    }
    const StoredMessage message{"user1", "Arial", "user1@example.org", std::string(200, 'm')};
    for (auto _ : state) {
        store->QueueMessage("user0", message, 500);
        benchmark::DoNotOptimize(store->TakeMessages("user0"));
    }
    state.SetItemsProcessed(state.iterations());
    store.reset();
    Cleanup(file);
}
BENCHMARK(BM_QueueAndTakeOfflineMessage)
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

void BM_SignInReads(benchmark::State& state) {
    std::filesystem::path file;
    auto store = OpenStore(state, file);
    if (!store) {
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(store->FindAccount("user0"));
        benchmark::DoNotOptimize(store->Config("user0"));
        benchmark::DoNotOptimize(store->Contacts("user0"));
        benchmark::DoNotOptimize(store->Blocked("user0"));
        benchmark::DoNotOptimize(store->TakeMessages("user0", 50));
    }
    state.SetItemsProcessed(state.iterations());
    store.reset();
    Cleanup(file);
}
BENCHMARK(BM_SignInReads)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace corvidserver
