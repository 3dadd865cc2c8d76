#include "PostgresStore.h"

#include "Schema.h"

#include <limits>

namespace corvidserver {

namespace {

const PostgresLink::Statements& Statements() {
    static const PostgresLink::Statements statements = {
        {"create_account", "INSERT INTO accounts(key, name, email, secret) VALUES($1, $2, $3, $4) "
                           "ON CONFLICT (key) DO NOTHING"},
        {"find_account", "SELECT key, name, email, secret FROM accounts WHERE key = $1"},
        {"contacts", "SELECT a.key, a.name, a.email, '' FROM contacts c "
                     "JOIN accounts a ON a.key = c.contact WHERE c.owner = $1 ORDER BY c.id"},
        {"contact_count", "SELECT count(*) FROM contacts WHERE owner = $1"},
        {"add_contact",
         "INSERT INTO contacts(owner, contact) VALUES($1, $2) ON CONFLICT DO NOTHING"},
        {"remove_contact", "DELETE FROM contacts WHERE owner = $1 AND contact = $2"},
        {"has_contact", "SELECT count(*) FROM contacts WHERE owner = $1 AND contact = $2"},
        {"watchers", "SELECT owner FROM contacts WHERE contact = $1"},
        {"blocked", "SELECT a.key, a.name, a.email, '' FROM blocks b "
                    "JOIN accounts a ON a.key = b.blocked WHERE b.owner = $1 ORDER BY b.id"},
        {"block_count", "SELECT count(*) FROM blocks WHERE owner = $1"},
        {"add_block", "INSERT INTO blocks(owner, blocked) VALUES($1, $2) ON CONFLICT DO NOTHING"},
        {"remove_block", "DELETE FROM blocks WHERE owner = $1 AND blocked = $2"},
        {"is_blocked", "SELECT count(*) FROM blocks WHERE owner = $1 AND blocked = $2"},
        {"set_config", "UPDATE accounts SET config = $1 WHERE key = $2"},
        {"config", "SELECT config FROM accounts WHERE key = $1"},
        // Other nodes queue for the same recipient: the count and the insert hold the
        // recipient's lock until the transaction ends.
        {"lock_recipient", "SELECT pg_advisory_xact_lock(hashtextextended($1, 0))"},
        {"message_count", "SELECT count(*) FROM offline WHERE recipient = $1"},
        {"queue_message", "INSERT INTO offline(recipient, sender, font, info, text) "
                          "VALUES($1, $2, $3, $4, $5)"},
        // Deletes exactly the rows it returns, so a message another node commits meanwhile
        // stays for the next take.
        {"take_messages", "WITH taken AS (DELETE FROM offline WHERE id IN ("
                          "SELECT id FROM offline WHERE recipient = $1 ORDER BY id LIMIT $2 "
                          "FOR UPDATE) RETURNING id, sender, font, info, text) "
                          "SELECT sender, font, info, text FROM taken ORDER BY id"},
    };
    return statements;
}

// Serialises the schema steps of nodes that open the same database at once.
constexpr const char* kMigrationLock = "SELECT pg_advisory_xact_lock(hashtext('corvid schema'))";

} // namespace

PostgresStore::PostgresStore(const std::string& url) : link_(url, Statements()) {}

std::unique_ptr<Store> PostgresStore::Open(const std::string& url, std::string& error) {
    if (!Migrate(url, error)) {
        return nullptr;
    }
    std::unique_ptr<PostgresStore> store(new PostgresStore(url));
    if (!store->link_.Connect(error)) {
        return nullptr;
    }
    return store;
}

bool PostgresStore::Migrate(const std::string& url, std::string& error) {
    PostgresLink link(url, {});
    if (!link.Connect(error)) {
        return false;
    }
    const auto& steps = schema::PostgresSteps();
    const auto known = static_cast<int64_t>(steps.size());
    int64_t version = 0;
    bool ok = link.Run(
        [&](pqxx::connection_base& c) {
            pqxx::work w(c);
            w.exec(kMigrationLock);
            w.exec("CREATE TABLE IF NOT EXISTS schema_version(version INTEGER NOT NULL)");
            version =
                w.exec1("SELECT coalesce(max(version), 0) FROM schema_version")[0].as<int64_t>();
            if (version >= known) {
                return; // nothing to do, or newer than this server: left untouched
            }
            for (int64_t step = version; step < known; ++step) {
                w.exec(steps[static_cast<size_t>(step)]);
            }
            w.exec("DELETE FROM schema_version");
            w.exec_params("INSERT INTO schema_version(version) VALUES($1)", known);
            w.commit();
        },
        &error);
    if (!ok) {
        error = "cannot bring the schema up to date: " + error;
        return false;
    }
    if (version > known) {
        error = "the database's schema version " + std::to_string(version) +
                " is newer than this server's " + std::to_string(known);
        return false;
    }
    return true;
}

template <typename... Args>
bool PostgresStore::Exec(pqxx::result& out, const char* name, Args&&... args) {
    return link_.Run([&](pqxx::connection_base& c) {
        pqxx::nontransaction n(c);
        out = n.exec_prepared(name, std::forward<Args>(args)...);
    });
}

// In a transaction of its own, unlike the other single writes: were the connection to drop
// after an insert that committed by itself, the retry would find the key taken and refuse an
// account that exists. A drop before COMMIT undoes it; one during COMMIT is not retried.
bool PostgresStore::CreateAccount(const Account& account) {
    bool created = false;
    bool ok = link_.Run([&](pqxx::connection_base& c) {
        pqxx::work w(c);
        created = w.exec_prepared("create_account", account.key, account.name, account.email,
                                  account.secret)
                      .affected_rows() == 1;
        w.commit();
    });
    return ok && created;
}

std::vector<Account> PostgresStore::Accounts(const char* statement, const std::string& key) {
    pqxx::result r;
    std::vector<Account> out;
    if (Exec(r, statement, key)) {
        for (const auto& row : r) {
            out.push_back({row[0].c_str(), row[1].c_str(), row[2].c_str(), row[3].c_str()});
        }
    }
    return out;
}

std::optional<Account> PostgresStore::FindAccount(const std::string& key) {
    auto accounts = Accounts("find_account", key);
    if (accounts.empty()) {
        return std::nullopt;
    }
    return accounts.front();
}

template <typename... Args> int64_t PostgresStore::Count(const char* statement, Args&&... args) {
    pqxx::result r;
    return Exec(r, statement, std::forward<Args>(args)...) && r.size() == 1 ? r[0][0].as<int64_t>()
                                                                            : 0;
}

std::vector<Account> PostgresStore::Contacts(const std::string& owner) {
    return Accounts("contacts", owner);
}

int64_t PostgresStore::ContactCount(const std::string& owner) {
    return Count("contact_count", owner);
}

bool PostgresStore::AddContact(const std::string& owner, const std::string& contact) {
    pqxx::result r;
    return Exec(r, "add_contact", owner, contact);
}

bool PostgresStore::RemoveContact(const std::string& owner, const std::string& contact) {
    pqxx::result r;
    return Exec(r, "remove_contact", owner, contact);
}

bool PostgresStore::HasContact(const std::string& owner, const std::string& contact) {
    return Count("has_contact", owner, contact) > 0;
}

std::vector<std::string> PostgresStore::Watchers(const std::string& contact) {
    pqxx::result r;
    std::vector<std::string> out;
    if (Exec(r, "watchers", contact)) {
        for (const auto& row : r) {
            out.emplace_back(row[0].c_str());
        }
    }
    return out;
}

std::vector<Account> PostgresStore::Blocked(const std::string& owner) {
    return Accounts("blocked", owner);
}

int64_t PostgresStore::BlockCount(const std::string& owner) {
    return Count("block_count", owner);
}

bool PostgresStore::AddBlock(const std::string& owner, const std::string& blocked) {
    pqxx::result r;
    return Exec(r, "add_block", owner, blocked);
}

bool PostgresStore::RemoveBlock(const std::string& owner, const std::string& blocked) {
    pqxx::result r;
    return Exec(r, "remove_block", owner, blocked);
}

bool PostgresStore::IsBlocked(const std::string& owner, const std::string& other) {
    return Count("is_blocked", owner, other) > 0;
}

bool PostgresStore::SetConfig(const std::string& owner, const std::string& text) {
    pqxx::result r;
    return Exec(r, "set_config", text, owner);
}

std::string PostgresStore::Config(const std::string& owner) {
    pqxx::result r;
    return Exec(r, "config", owner) && r.size() == 1 ? r[0][0].c_str() : std::string();
}

bool PostgresStore::QueueMessage(const std::string& recipient, const StoredMessage& message,
                                 int64_t limit) {
    bool queued = false;
    bool ok = link_.Run([&](pqxx::connection_base& c) {
        queued = false;
        pqxx::work w(c);
        w.exec_prepared("lock_recipient", recipient);
        if (w.exec_prepared1("message_count", recipient)[0].as<int64_t>() >= limit) {
            return;
        }
        w.exec_prepared("queue_message", recipient, message.sender, message.font,
                        message.senderInfo, message.text);
        w.commit();
        queued = true;
    });
    return ok && queued;
}

std::vector<StoredMessage> PostgresStore::TakeMessages(const std::string& recipient, int64_t max) {
    std::vector<StoredMessage> out;
    const int64_t limit = max < 0 ? std::numeric_limits<int64_t>::max() : max;
    bool ok = link_.Run([&](pqxx::connection_base& c) {
        out.clear();
        pqxx::work w(c);
        for (const auto& row : w.exec_prepared("take_messages", recipient, limit)) {
            out.push_back({row[0].c_str(), row[1].c_str(), row[2].c_str(), row[3].c_str()});
        }
        w.commit();
    });
    if (!ok) {
        out.clear();
    }
    return out;
}

} // namespace corvidserver
