#pragma once
// The user names of the home service for the member list page, read through a connection of
// its own: with SQLite's WAL a reader never waits for the routing loop's writes, nor they for it.

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace corvidserver {

class MemberDirectory {
  public:
    MemberDirectory() = default;
    ~MemberDirectory();
    MemberDirectory(const MemberDirectory&) = delete;
    MemberDirectory& operator=(const MemberDirectory&) = delete;

    // Opens the store read-only; false with a reason.
    bool Open(const std::string& path, std::string& error);

    // Up to `limit` names in name order; `more` counts the rest. Thread-safe.
    std::vector<std::string> Names(size_t limit, size_t& more);

  private:
    std::mutex mutex_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* names_ = nullptr;
    sqlite3_stmt* count_ = nullptr;
};

} // namespace corvidserver
