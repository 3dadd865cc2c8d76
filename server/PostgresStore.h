#pragma once
// The store in PostgreSQL, which several server nodes may share: every statement is prepared
// with parameters, every change committed at once, and nothing is counted in this process.

#include "PostgresLink.h"
#include "Store.h"

namespace corvidserver {

class PostgresStore final : public Store {
  public:
    static std::unique_ptr<Store> Open(const std::string& url, std::string& error);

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
    explicit PostgresStore(const std::string& url);
    // Runs the schema steps the database has not seen yet; false with a reason.
    static bool Migrate(const std::string& url, std::string& error);

    // One statement outside any explicit transaction: committed as it completes.
    template <typename... Args> bool Exec(pqxx::result& out, const char* name, Args&&... args);
    std::vector<Account> Accounts(const char* statement, const std::string& owner);
    template <typename... Args> int64_t Count(const char* statement, Args&&... args);

    PostgresLink link_;
};

} // namespace corvidserver
