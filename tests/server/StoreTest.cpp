#include "Store.h"
#include "StoreEngines.h"

#include <gtest/gtest.h>
#include <pqxx/pqxx>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace corvidserver {
namespace {

using test::Engine;

Account MakeAccount(const std::string& name) {
    std::string key = name;
    for (char& c : key) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return {key, name, key + "@example.org", "hash-of-" + key};
}

// A temporary folder of the test's own.
class TempDir {
  public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "corvid-store-XXXXXX").string();
        if (::mkdtemp(pattern.data())) {
            path_ = pattern;
        }
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

// Runs SQL on the database behind the store's back.
bool RawExec(Engine engine, const std::string& location, const std::string& sql) {
    if (engine == Engine::Sqlite) {
        sqlite3* db = nullptr;
        bool ok = sqlite3_open(location.c_str(), &db) == SQLITE_OK &&
                  sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        return ok;
    }
    try {
        pqxx::connection c(location);
        pqxx::nontransaction(c).exec(sql);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Every test runs on both engines, each on a store of its own.
class StoreTest : public ::testing::TestWithParam<Engine> {
  protected:
    void SetUp() override {
        std::string error;
        location_ = test::FreshDatabase(GetParam(), dir_.File("s.db"), error);
        ASSERT_FALSE(location_.empty()) << error;
        store_ = Store::Open(location_, error);
        ASSERT_TRUE(store_) << error;
        for (const char* name : {"Alice", "Bob", "Carol"}) {
            ASSERT_TRUE(store_->CreateAccount(MakeAccount(name)));
        }
    }
    TempDir dir_;
    std::string location_;
    std::unique_ptr<Store> store_;
};

INSTANTIATE_TEST_SUITE_P(Engines, StoreTest, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         test::EngineName);

std::vector<std::string> Names(const std::vector<Account>& accounts) {
    std::vector<std::string> names;
    for (const auto& a : accounts) {
        names.push_back(a.name);
    }
    return names;
}

TEST_P(StoreTest, AccountsAreKeyedAndTakenNamesRefused) {
    EXPECT_FALSE(store_->CreateAccount(MakeAccount("alice")));
    auto alice = store_->FindAccount("alice");
    ASSERT_TRUE(alice);
    EXPECT_EQ(alice->name, "Alice");
    EXPECT_EQ(alice->email, "alice@example.org");
    EXPECT_EQ(alice->secret, "hash-of-alice");
    EXPECT_FALSE(store_->FindAccount("Alice")) << "lookups take the key, never the typed name";
    EXPECT_FALSE(store_->FindAccount("dave"));
    // Text that looks like SQL is only ever data.
    Account odd = MakeAccount("x'); DROP TABLE accounts;--");
    EXPECT_TRUE(store_->CreateAccount(odd));
    EXPECT_TRUE(store_->FindAccount(odd.key));
    EXPECT_TRUE(store_->FindAccount("bob"));
}

TEST_P(StoreTest, ContactListsKeepOrderAreIdempotentAndKnowTheirWatchers) {
    EXPECT_TRUE(store_->AddContact("alice", "carol"));
    EXPECT_TRUE(store_->AddContact("alice", "bob"));
    EXPECT_TRUE(store_->AddContact("alice", "carol"));
    EXPECT_TRUE(store_->AddContact("bob", "carol"));
    EXPECT_EQ(Names(store_->Contacts("alice")), (std::vector<std::string>{"Carol", "Bob"}));
    EXPECT_EQ(store_->ContactCount("alice"), 2);
    EXPECT_TRUE(store_->HasContact("alice", "bob"));
    EXPECT_FALSE(store_->HasContact("bob", "alice"));
    auto watchers = store_->Watchers("carol");
    std::sort(watchers.begin(), watchers.end());
    EXPECT_EQ(watchers, (std::vector<std::string>{"alice", "bob"}));

    EXPECT_TRUE(store_->RemoveContact("alice", "carol"));
    EXPECT_EQ(Names(store_->Contacts("alice")), std::vector<std::string>{"Bob"});
    EXPECT_EQ(store_->Watchers("carol"), std::vector<std::string>{"bob"});
}

TEST_P(StoreTest, BlocksAreDirectional) {
    EXPECT_TRUE(store_->AddBlock("alice", "bob"));
    EXPECT_TRUE(store_->AddBlock("alice", "bob"));
    EXPECT_TRUE(store_->IsBlocked("alice", "bob"));
    EXPECT_FALSE(store_->IsBlocked("bob", "alice"));
    EXPECT_EQ(Names(store_->Blocked("alice")), std::vector<std::string>{"Bob"});
    EXPECT_EQ(store_->BlockCount("alice"), 1);
    EXPECT_TRUE(store_->RemoveBlock("alice", "bob"));
    EXPECT_FALSE(store_->IsBlocked("alice", "bob"));
    EXPECT_TRUE(store_->Blocked("alice").empty());
}

TEST_P(StoreTest, ConfigIsStoredVerbatim) {
    EXPECT_EQ(store_->Config("alice"), "");
    const std::string text = "[group]*|bob:1*|carol~x*|";
    EXPECT_TRUE(store_->SetConfig("alice", text));
    EXPECT_EQ(store_->Config("alice"), text);
    EXPECT_EQ(store_->Config("bob"), "");
}

// Clients send their own 8-bit code page, not UTF-8: every byte but zero must come back as sent.
TEST_P(StoreTest, TextIsKeptByteForByte) {
    std::string bytes;
    for (int b = 1; b < 256; ++b) {
        bytes += static_cast<char>(b);
    }
    const Account jose{"jos\xe9", "Jos\xe9 \x80\xff", "j\xe9@example.org", "h"};
    ASSERT_TRUE(store_->CreateAccount(jose));
    auto found = store_->FindAccount(jose.key);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, jose.name);
    EXPECT_EQ(found->email, jose.email);
    EXPECT_TRUE(store_->AddContact("alice", jose.key));
    EXPECT_EQ(Names(store_->Contacts("alice")), std::vector<std::string>{jose.name});
    EXPECT_TRUE(store_->SetConfig("alice", bytes));
    EXPECT_EQ(store_->Config("alice"), bytes);
    ASSERT_TRUE(store_->QueueMessage(jose.key, {"Alice", bytes, bytes, bytes}, 5));
    auto taken = store_->TakeMessages(jose.key);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].font, bytes);
    EXPECT_EQ(taken[0].text, bytes);
}

TEST_P(StoreTest, OfflineMessagesComeOldestFirstOnceAndAreBounded) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(
            store_->QueueMessage("bob", {"Alice", "font", "a@x", "m" + std::to_string(i)}, 3));
    }
    EXPECT_FALSE(store_->QueueMessage("bob", {"Alice", "font", "a@x", "m3"}, 3));
    EXPECT_TRUE(store_->QueueMessage("carol", {"Alice", "f", "a@x", "for carol"}, 3));
    auto taken = store_->TakeMessages("bob");
    ASSERT_EQ(taken.size(), 3u);
    EXPECT_EQ(taken[0].text, "m0");
    EXPECT_EQ(taken[2].text, "m2");
    EXPECT_EQ(taken[0].sender, "Alice");
    EXPECT_EQ(taken[0].font, "font");
    EXPECT_EQ(taken[0].senderInfo, "a@x");
    EXPECT_TRUE(store_->TakeMessages("bob").empty());
    EXPECT_EQ(store_->TakeMessages("carol").size(), 1u);
}

TEST_P(StoreTest, OfflineMessagesCanBeTakenAFewAtATime) {
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(
            store_->QueueMessage("bob", {"Alice", "f", "a@x", "m" + std::to_string(i)}, 10));
    }
    std::vector<std::string> texts;
    for (size_t expected : {2u, 2u, 1u, 0u}) {
        auto taken = store_->TakeMessages("bob", 2);
        EXPECT_EQ(taken.size(), expected);
        for (const auto& m : taken) {
            texts.push_back(m.text);
        }
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"m0", "m1", "m2", "m3", "m4"}));
}

TEST_P(StoreTest, EverythingSurvivesReopening) {
    store_->AddContact("alice", "bob");
    store_->AddBlock("bob", "alice");
    store_->SetConfig("alice", "cfg");
    store_->QueueMessage("bob", {"Alice", "f", "i", "hello"}, 10);
    store_.reset();
    std::string error;
    auto store = Store::Open(location_, error);
    ASSERT_TRUE(store) << error;
    EXPECT_TRUE(store->FindAccount("alice"));
    EXPECT_TRUE(store->HasContact("alice", "bob"));
    EXPECT_TRUE(store->IsBlocked("bob", "alice"));
    EXPECT_EQ(store->Config("alice"), "cfg");
    EXPECT_EQ(store->TakeMessages("bob").size(), 1u);
}

TEST_P(StoreTest, ASchemaNewerThanTheServerIsRefused) {
    store_.reset();
    ASSERT_TRUE(RawExec(GetParam(), location_, "UPDATE schema_version SET version = 999"));
    std::string error;
    EXPECT_FALSE(Store::Open(location_, error));
    EXPECT_NE(error.find("newer"), std::string::npos) << error;
}

// What the server wrote before the schema had versions: the tables, no schema_version.
constexpr const char* kUnversionedSchema = R"sql(
CREATE TABLE accounts(
    key TEXT PRIMARY KEY, name TEXT NOT NULL, email TEXT NOT NULL, secret TEXT NOT NULL,
    config TEXT NOT NULL DEFAULT '');
CREATE TABLE contacts(owner TEXT NOT NULL, contact TEXT NOT NULL, UNIQUE(owner, contact));
CREATE INDEX contacts_by_contact ON contacts(contact);
CREATE TABLE blocks(owner TEXT NOT NULL, blocked TEXT NOT NULL, UNIQUE(owner, blocked));
CREATE TABLE offline(
    id INTEGER PRIMARY KEY AUTOINCREMENT, recipient TEXT NOT NULL, sender TEXT NOT NULL,
    font TEXT NOT NULL, info TEXT NOT NULL, text TEXT NOT NULL);
CREATE INDEX offline_by_recipient ON offline(recipient, id);
INSERT INTO accounts(key, name, email, secret, config) VALUES
    ('alice', 'Alice', 'alice@example.org', 'hash-a', 'cfg'),
    ('bob', 'Bob', 'bob@example.org', 'hash-b', ''),
    ('carol', 'Carol', 'carol@example.org', 'hash-c', ''),
    ('dave', 'Dave', 'dave@example.org', 'hash-d', '');
INSERT INTO contacts(owner, contact) VALUES ('alice', 'dave'), ('alice', 'bob'), ('alice', 'carol');
DELETE FROM contacts WHERE contact = 'bob';
INSERT INTO contacts(owner, contact) VALUES ('alice', 'bob');
INSERT INTO blocks(owner, blocked) VALUES ('bob', 'carol'), ('bob', 'alice');
INSERT INTO offline(recipient, sender, font, info, text) VALUES
    ('bob', 'Alice', 'f', 'i', 'first'), ('bob', 'Alice', 'f', 'i', 'second');
)sql";

TEST(StoreMigrationTest, AnSqliteFileFromBeforeSchemaVersionsKeepsItsDataAndOrder) {
    TempDir dir;
    const std::string path = dir.File("old.db");
    ASSERT_TRUE(RawExec(Engine::Sqlite, path, kUnversionedSchema));
    for (int open = 0; open < 2; ++open) { // the second open finds nothing left to do
        std::string error;
        auto store = Store::Open(path, error);
        ASSERT_TRUE(store) << error;
        auto alice = store->FindAccount("alice");
        ASSERT_TRUE(alice);
        EXPECT_EQ(alice->secret, "hash-a");
        EXPECT_EQ(store->Config("alice"), "cfg");
        std::vector<std::string> contacts = {"Dave", "Carol", "Bob"};
        if (open == 1) {
            contacts.push_back("Alice"); // added at the first open: new rows still go last
        }
        EXPECT_EQ(Names(store->Contacts("alice")), contacts);
        EXPECT_EQ(Names(store->Blocked("bob")), (std::vector<std::string>{"Carol", "Alice"}));
        EXPECT_TRUE(store->AddContact("alice", "alice"));
        EXPECT_EQ(store->ContactCount("alice"), 4) << "a contact is listed once";
        auto taken = store->TakeMessages("bob", 1);
        ASSERT_EQ(taken.size(), 1u);
        EXPECT_EQ(taken[0].text, open == 0 ? "first" : "second");
    }
}

TEST(StoreOpenTest, UnopenablePathIsAnErrorNotACrash) {
    std::string error;
    EXPECT_FALSE(Store::Open("/nonexistent-folder/for/sure/x.db", error));
    EXPECT_FALSE(error.empty());
}

TEST(StoreOpenTest, EngineFollowsTheLocationAndUrlPasswordsNeverShow) {
    struct Case {
        const char* location;
        bool postgres;
        const char* described;
    };
    for (const Case& c : {
             Case{"/var/lib/corvid/server.db", false, "/var/lib/corvid/server.db"},
             Case{"postgresql-data.db", false, "postgresql-data.db"},
             Case{"postgresql://corvid@db.example.org/corvid", true,
                  "postgresql://corvid@db.example.org/corvid"},
             Case{"postgres://corvid:s3cret@db.example.org:5433/corvid", true,
                  "postgres://corvid@db.example.org:5433/corvid"},
             Case{"postgresql://corvid:s3cret@db/corvid?password=s3cret&sslmode=require", true,
                  "postgresql://corvid@db/corvid"},
             Case{"postgresql://db/corvid?user=x&password=s3cret", true, "postgresql://db/corvid"},
         }) {
        EXPECT_EQ(Store::IsPostgresUrl(c.location), c.postgres) << c.location;
        EXPECT_EQ(Store::Describe(c.location), c.described) << c.location;
    }
    // Nothing listens on port 1: the reason names the failure, never the password.
    std::string error;
    EXPECT_FALSE(Store::Open("postgresql://corvid:s3cret@127.0.0.1:1/corvid", error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
}

// Two server nodes on one PostgreSQL database: each its own store, as in two processes.
class SharedPostgresTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        url_ = corvid::test::PostgresProcess::Shared().CreateDatabase(error);
        ASSERT_FALSE(url_.empty()) << error;
    }
    std::unique_ptr<Store> Open() {
        std::string error;
        auto store = Store::Open(url_, error);
        EXPECT_TRUE(store) << error;
        return store;
    }
    std::string url_;
};

TEST_F(SharedPostgresTest, NodesOpeningAFreshDatabaseAtOnceBothGetTheSchema) {
    std::unique_ptr<Store> a, b;
    std::thread other([&] { a = Open(); });
    b = Open();
    other.join();
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(a->CreateAccount(MakeAccount("Alice")));
    EXPECT_FALSE(b->CreateAccount(MakeAccount("alice")));
}

TEST_F(SharedPostgresTest, NodesShareTheQueueAndItsLimit) {
    auto a = Open();
    auto b = Open();
    ASSERT_TRUE(a && b);
    constexpr int kEach = 40;
    constexpr int64_t kLimit = 50;
    int queuedA = 0, queuedB = 0;
    auto queue = [](Store& store, const char* from, int& queued) {
        for (int i = 0; i < kEach; ++i) {
            queued += store.QueueMessage("bob", {from, "f", "i", from + std::to_string(i)}, kLimit);
        }
    };
    std::thread other([&] { queue(*a, "a", queuedA); });
    queue(*b, "b", queuedB);
    other.join();
    EXPECT_EQ(queuedA + queuedB, kLimit);
    auto first = a->TakeMessages("bob", 30);
    auto rest = b->TakeMessages("bob");
    EXPECT_EQ(first.size(), 30u);
    EXPECT_EQ(rest.size(), static_cast<size_t>(kLimit - 30));
    EXPECT_TRUE(a->TakeMessages("bob").empty());
}

TEST_F(SharedPostgresTest, ADroppedConnectionIsOpenedAgainByTheNextCall) {
    auto store = Open();
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->CreateAccount(MakeAccount("Alice")));
    ASSERT_TRUE(test::EndOtherSessions(url_));
    EXPECT_TRUE(store->FindAccount("alice"));
    EXPECT_TRUE(store->CreateAccount(MakeAccount("Bob")));
    EXPECT_TRUE(store->QueueMessage("bob", {"Alice", "f", "i", "after"}, 5));
    EXPECT_EQ(store->TakeMessages("bob").size(), 1u);
}

} // namespace
} // namespace corvidserver
