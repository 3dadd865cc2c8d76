#include "SqliteStore.h"

#include "Schema.h"

#include <string>

namespace corvidserver {

struct SqliteStore::Statements {
    explicit Statements(sqlite3* db)
        : createAccount(db, "INSERT OR IGNORE INTO accounts(key, name, email, secret) "
                            "VALUES(?, ?, ?, ?)"),
          findAccount(db, "SELECT key, name, email, secret FROM accounts WHERE key = ?"),
          contacts(db, "SELECT a.key, a.name, a.email, '' FROM contacts c "
                       "JOIN accounts a ON a.key = c.contact WHERE c.owner = ? ORDER BY c.id"),
          contactCount(db, "SELECT count(*) FROM contacts WHERE owner = ?"),
          addContact(db, "INSERT OR IGNORE INTO contacts(owner, contact) VALUES(?, ?)"),
          removeContact(db, "DELETE FROM contacts WHERE owner = ? AND contact = ?"),
          hasContact(db, "SELECT 1 FROM contacts WHERE owner = ? AND contact = ?"),
          watchers(db, "SELECT owner FROM contacts WHERE contact = ?"),
          blocked(db, "SELECT a.key, a.name, a.email, '' FROM blocks b "
                      "JOIN accounts a ON a.key = b.blocked WHERE b.owner = ? ORDER BY b.id"),
          blockCount(db, "SELECT count(*) FROM blocks WHERE owner = ?"),
          addBlock(db, "INSERT OR IGNORE INTO blocks(owner, blocked) VALUES(?, ?)"),
          removeBlock(db, "DELETE FROM blocks WHERE owner = ? AND blocked = ?"),
          isBlocked(db, "SELECT 1 FROM blocks WHERE owner = ? AND blocked = ?"),
          setConfig(db, "UPDATE accounts SET config = ? WHERE key = ?"),
          config(db, "SELECT config FROM accounts WHERE key = ?"),
          messageCount(db, "SELECT count(*) FROM offline WHERE recipient = ?"),
          queueMessage(db, "INSERT INTO offline(recipient, sender, font, info, text) "
                           "VALUES(?, ?, ?, ?, ?)"),
          messages(db, "SELECT id, sender, font, info, text FROM offline "
                       "WHERE recipient = ? ORDER BY id LIMIT ?"),
          dropMessages(db, "DELETE FROM offline WHERE recipient = ? AND id <= ?") {}

    bool Ok() const {
        for (const Statement* s :
             {&createAccount, &findAccount, &contacts, &contactCount, &addContact, &removeContact,
              &hasContact, &watchers, &blocked, &blockCount, &addBlock, &removeBlock, &isBlocked,
              &setConfig, &config, &messageCount, &queueMessage, &messages, &dropMessages}) {
            if (!s->Ok()) {
                return false;
            }
        }
        return true;
    }

    Statement createAccount, findAccount, contacts, contactCount, addContact, removeContact,
        hasContact, watchers, blocked, blockCount, addBlock, removeBlock, isBlocked, setConfig,
        config, messageCount, queueMessage, messages, dropMessages;
};

std::unique_ptr<Store> SqliteStore::Open(const std::string& path, std::string& error) {
    sqlite3* db = nullptr;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        error = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        return nullptr;
    }
    std::unique_ptr<SqliteStore> store(new SqliteStore(db));
    // WAL keeps every committed change across a crash of the process; NORMAL sync avoids an
    // fsync per message while still never tearing the database.
    if (!store->Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; "
                     "PRAGMA foreign_keys=ON; PRAGMA busy_timeout=2000;")) {
        error = sqlite3_errmsg(db);
        return nullptr;
    }
    if (!store->Migrate(error)) {
        return nullptr;
    }
    store->st_ = std::make_unique<Statements>(db);
    if (!store->st_->Ok()) {
        error = sqlite3_errmsg(db);
        return nullptr;
    }
    return store;
}

SqliteStore::SqliteStore(sqlite3* db) : db_(db) {}

SqliteStore::~SqliteStore() {
    st_.reset(); // statements must be finalized before the connection closes
    sqlite3_close(db_);
}

bool SqliteStore::Exec(const char* sql) {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool SqliteStore::Migrate(std::string& error) {
    const auto& steps = schema::SqliteSteps();
    if (!Exec("BEGIN IMMEDIATE")) {
        error = sqlite3_errmsg(db_);
        return false;
    }
    auto fail = [&] {
        error = sqlite3_errmsg(db_);
        Exec("ROLLBACK");
        return false;
    };
    if (!Exec("CREATE TABLE IF NOT EXISTS schema_version(version INTEGER NOT NULL)")) {
        return fail();
    }
    int64_t version = 0;
    {
        Statement current(db_, "SELECT coalesce(max(version), 0) FROM schema_version");
        if (current.Next() != Statement::Step::Row) {
            return fail();
        }
        version = current.Int(0);
    }
    const auto known = static_cast<int64_t>(steps.size());
    if (version > known) {
        Exec("ROLLBACK");
        error = "the database's schema version " + std::to_string(version) +
                " is newer than this server's " + std::to_string(known);
        return false;
    }
    for (int64_t step = version; step < known; ++step) {
        if (!Exec(steps[static_cast<size_t>(step)])) {
            return fail();
        }
    }
    if (version < known) {
        Statement record(db_, "INSERT INTO schema_version(version) VALUES(?)");
        if (!Exec("DELETE FROM schema_version") || !record.BindInt(1, known).Run()) {
            return fail();
        }
    }
    if (!Exec("COMMIT")) {
        return fail();
    }
    return true;
}

bool SqliteStore::CreateAccount(const Account& account) {
    auto& s = st_->createAccount.Bind(account.key, account.name, account.email, account.secret);
    return s.Run() && sqlite3_changes(db_) == 1;
}

std::optional<Account> SqliteStore::FindAccount(const std::string& key) {
    auto accounts = Accounts(st_->findAccount.Bind(key));
    if (accounts.empty()) {
        return std::nullopt;
    }
    return accounts.front();
}

std::vector<Account> SqliteStore::Accounts(Statement& s) {
    std::vector<Account> out;
    while (s.Next() == Statement::Step::Row) {
        out.push_back({s.Text(0), s.Text(1), s.Text(2), s.Text(3)});
    }
    return out;
}

namespace {

int64_t Count(Statement& s) {
    int64_t n = s.Next() == Statement::Step::Row ? s.Int(0) : 0;
    s.Reset();
    return n;
}

} // namespace

std::vector<Account> SqliteStore::Contacts(const std::string& owner) {
    return Accounts(st_->contacts.Bind(owner));
}

int64_t SqliteStore::ContactCount(const std::string& owner) {
    return Count(st_->contactCount.Bind(owner));
}

bool SqliteStore::AddContact(const std::string& owner, const std::string& contact) {
    return st_->addContact.Bind(owner, contact).Run();
}

bool SqliteStore::RemoveContact(const std::string& owner, const std::string& contact) {
    return st_->removeContact.Bind(owner, contact).Run();
}

bool SqliteStore::HasContact(const std::string& owner, const std::string& contact) {
    return Count(st_->hasContact.Bind(owner, contact)) > 0;
}

std::vector<std::string> SqliteStore::Watchers(const std::string& contact) {
    auto& s = st_->watchers.Bind(contact);
    std::vector<std::string> out;
    while (s.Next() == Statement::Step::Row) {
        out.push_back(s.Text(0));
    }
    return out;
}

std::vector<Account> SqliteStore::Blocked(const std::string& owner) {
    return Accounts(st_->blocked.Bind(owner));
}

int64_t SqliteStore::BlockCount(const std::string& owner) {
    return Count(st_->blockCount.Bind(owner));
}

bool SqliteStore::AddBlock(const std::string& owner, const std::string& blocked) {
    return st_->addBlock.Bind(owner, blocked).Run();
}

bool SqliteStore::RemoveBlock(const std::string& owner, const std::string& blocked) {
    return st_->removeBlock.Bind(owner, blocked).Run();
}

bool SqliteStore::IsBlocked(const std::string& owner, const std::string& other) {
    return Count(st_->isBlocked.Bind(owner, other)) > 0;
}

bool SqliteStore::SetConfig(const std::string& owner, const std::string& text) {
    return st_->setConfig.Bind(text, owner).Run();
}

std::string SqliteStore::Config(const std::string& owner) {
    auto& s = st_->config.Bind(owner);
    std::string text = s.Next() == Statement::Step::Row ? s.Text(0) : std::string();
    s.Reset();
    return text;
}

bool SqliteStore::QueueMessage(const std::string& recipient, const StoredMessage& message,
                               int64_t limit) {
    if (Count(st_->messageCount.Bind(recipient)) >= limit) {
        return false;
    }
    return st_->queueMessage
        .Bind(recipient, message.sender, message.font, message.senderInfo, message.text)
        .Run();
}

std::vector<StoredMessage> SqliteStore::TakeMessages(const std::string& recipient, int64_t max) {
    std::vector<StoredMessage> out;
    if (!Exec("BEGIN IMMEDIATE")) {
        return out;
    }
    auto& s = st_->messages.Bind(recipient).BindInt(2, max);
    int64_t lastId = 0;
    while (s.Next() == Statement::Step::Row) {
        lastId = s.Int(0);
        out.push_back({s.Text(1), s.Text(2), s.Text(3), s.Text(4)});
    }
    if (!out.empty() && !st_->dropMessages.Bind(recipient).BindInt(2, lastId).Run()) {
        Exec("ROLLBACK");
        return {};
    }
    if (!Exec("COMMIT")) {
        Exec("ROLLBACK");
        return {};
    }
    return out;
}

} // namespace corvidserver
