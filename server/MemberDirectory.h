#pragma once
// The user names of the home service for the member list page, read through a connection of
// its own: with SQLite's WAL a reader never waits for the routing loop's writes, nor they for it;
// on PostgreSQL a read-only transaction of its own does the same.

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace corvidserver {

class PostgresLink;

class MemberDirectory {
  public:
    MemberDirectory();
    ~MemberDirectory();
    MemberDirectory(const MemberDirectory&) = delete;
    MemberDirectory& operator=(const MemberDirectory&) = delete;

    // Opens the store (an SQLite path or a PostgreSQL URL) for reading; false with a reason.
    bool Open(const std::string& pathOrUrl, std::string& error);

    // Up to `limit` names in name order; `more` counts the rest. Thread-safe.
    std::vector<std::string> Names(size_t limit, size_t& more);

  private:
    std::vector<std::string> SqliteNames(size_t limit, size_t& total);
    std::vector<std::string> PostgresNames(size_t limit, size_t& total);

    std::mutex mutex_;
    std::unique_ptr<PostgresLink> postgres_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* names_ = nullptr;
    sqlite3_stmt* count_ = nullptr;
};

} // namespace corvidserver
