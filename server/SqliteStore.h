#pragma once
// The store in one SQLite file, in WAL mode: the default engine of a single server node.

#include "Statement.h"
#include "Store.h"

#include <sqlite3.h>

namespace corvidserver {

class SqliteStore final : public Store {
  public:
    static std::unique_ptr<Store> Open(const std::string& path, std::string& error);
    ~SqliteStore() override;

    bool CreateAccount(const Account& account) override;
    std::optional<Account> FindAccount(const std::string& key) override;

    std::vector<Account> Contacts(const std::string& owner) override;
    int64_t ContactCount(const std::string& owner) override;
    bool AddContact(const std::string& owner, const std::string& contact) override;
    bool RemoveContact(const std::string& owner, const std::string& contact) override;
    bool HasContact(const std::string& owner, const std::string& contact) override;
    std::vector<std::string> Watchers(const std::string& contact) override;

    std::vector<Account> Blocked(const std::string& owner) override;
    int64_t BlockCount(const std::string& owner) override;
    bool AddBlock(const std::string& owner, const std::string& blocked) override;
    bool RemoveBlock(const std::string& owner, const std::string& blocked) override;
    bool IsBlocked(const std::string& owner, const std::string& other) override;

    bool SetConfig(const std::string& owner, const std::string& text) override;
    std::string Config(const std::string& owner) override;

    bool QueueMessage(const std::string& recipient, const StoredMessage& message,
                      int64_t limit) override;
    std::vector<StoredMessage> TakeMessages(const std::string& recipient,
                                            int64_t max = -1) override;

  private:
    explicit SqliteStore(sqlite3* db);
    bool Exec(const char* sql);
    // Runs the schema steps the file has not seen yet; false with a reason.
    bool Migrate(std::string& error);
    std::vector<Account> Accounts(Statement& statement);

    sqlite3* db_;
    struct Statements;
    std::unique_ptr<Statements> st_;
};

} // namespace corvidserver
