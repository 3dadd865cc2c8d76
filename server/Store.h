#pragma once
// Everything the server keeps: accounts, contact lists, blocks, contact files and the
// messages waiting for their recipients. Two engines behind one interface: SQLite (a file, the
// default) and PostgreSQL (a URL, which several server nodes may share). Every change is
// committed at once.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvidserver {

struct Account {
    std::string key;  // lower-cased, trimmed name
    std::string name; // as registered
    std::string email;
    std::string secret; // PasswordHasher's stored form
};

struct StoredMessage {
    std::string sender;
    std::string font;
    std::string senderInfo;
    std::string text;
};

class Store {
  public:
    // "postgresql://..." or "postgres://..." opens PostgreSQL; anything else is an SQLite path
    // (":memory:" works for tests), created when missing. Brings the schema up to date. Empty on
    // failure, with the reason in `error` (never the URL's password).
    static std::unique_ptr<Store> Open(const std::string& pathOrUrl, std::string& error);
    static bool IsPostgresUrl(const std::string& pathOrUrl);
    // The database as it may be logged: a URL without its password or options.
    static std::string Describe(const std::string& pathOrUrl);

    Store() = default;
    virtual ~Store() = default;
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // False when the key is taken (or the write failed).
    virtual bool CreateAccount(const Account& account) = 0;
    virtual std::optional<Account> FindAccount(const std::string& key) = 0;

    virtual std::vector<Account> Contacts(const std::string& owner) = 0;
    virtual int64_t ContactCount(const std::string& owner) = 0;
    virtual bool AddContact(const std::string& owner, const std::string& contact) = 0;
    virtual bool RemoveContact(const std::string& owner, const std::string& contact) = 0;
    virtual bool HasContact(const std::string& owner, const std::string& contact) = 0;
    // The owners whose list holds `contact`.
    virtual std::vector<std::string> Watchers(const std::string& contact) = 0;

    virtual std::vector<Account> Blocked(const std::string& owner) = 0;
    virtual int64_t BlockCount(const std::string& owner) = 0;
    virtual bool AddBlock(const std::string& owner, const std::string& blocked) = 0;
    virtual bool RemoveBlock(const std::string& owner, const std::string& blocked) = 0;
    virtual bool IsBlocked(const std::string& owner, const std::string& other) = 0;

    virtual bool SetConfig(const std::string& owner, const std::string& text) = 0;
    virtual std::string Config(const std::string& owner) = 0;

    // Keeps at most `limit` waiting messages per recipient; false when full.
    virtual bool QueueMessage(const std::string& recipient, const StoredMessage& message,
                              int64_t limit) = 0;
    // The oldest `max` (all when negative), oldest first. Removes them, in one transaction.
    virtual std::vector<StoredMessage> TakeMessages(const std::string& recipient,
                                                    int64_t max = -1) = 0;
};

} // namespace corvidserver
