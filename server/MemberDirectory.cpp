#include "MemberDirectory.h"

#include <sqlite3.h>

namespace corvidserver {

MemberDirectory::~MemberDirectory() {
    sqlite3_finalize(names_);
    sqlite3_finalize(count_);
    sqlite3_close(db_);
}

bool MemberDirectory::Open(const std::string& path, std::string& error) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK ||
        sqlite3_busy_timeout(db_, 1000) != SQLITE_OK ||
        sqlite3_prepare_v2(db_, "SELECT name FROM accounts ORDER BY key LIMIT ?", -1, &names_,
                           nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db_, "SELECT count(*) FROM accounts", -1, &count_, nullptr) !=
            SQLITE_OK) {
        error = db_ ? sqlite3_errmsg(db_) : "out of memory";
        return false;
    }
    return true;
}

std::vector<std::string> MemberDirectory::Names(size_t limit, size_t& more) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    more = 0;
    if (!names_) {
        return names;
    }
    sqlite3_bind_int64(names_, 1, static_cast<sqlite3_int64>(limit));
    while (sqlite3_step(names_) == SQLITE_ROW) {
        const auto* text = sqlite3_column_text(names_, 0);
        names.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
    }
    sqlite3_reset(names_);
    if (sqlite3_step(count_) == SQLITE_ROW) {
        auto total = static_cast<size_t>(sqlite3_column_int64(count_, 0));
        more = total > names.size() ? total - names.size() : 0;
    }
    sqlite3_reset(count_);
    return names;
}

} // namespace corvidserver
