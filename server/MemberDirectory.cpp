#include "MemberDirectory.h"

#include "PostgresLink.h"
#include "Store.h"

#include <sqlite3.h>

namespace corvidserver {

MemberDirectory::MemberDirectory() = default;

MemberDirectory::~MemberDirectory() {
    sqlite3_finalize(names_);
    sqlite3_finalize(count_);
    sqlite3_close(db_);
}

bool MemberDirectory::Open(const std::string& pathOrUrl, std::string& error) {
    if (Store::IsPostgresUrl(pathOrUrl)) {
        // Names sort by their bytes, as on SQLite, whatever the database's collation.
        postgres_ = std::make_unique<PostgresLink>(
            pathOrUrl,
            PostgresLink::Statements{
                {"member_names", "SELECT name FROM accounts ORDER BY key COLLATE \"C\" LIMIT $1"},
                {"member_count", "SELECT count(*) FROM accounts"}});
        return postgres_->Connect(error);
    }
    if (sqlite3_open_v2(pathOrUrl.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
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
    size_t total = 0;
    std::vector<std::string> names =
        postgres_ ? PostgresNames(limit, total) : SqliteNames(limit, total);
    more = total > names.size() ? total - names.size() : 0;
    return names;
}

std::vector<std::string> MemberDirectory::SqliteNames(size_t limit, size_t& total) {
    std::vector<std::string> names;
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
        total = static_cast<size_t>(sqlite3_column_int64(count_, 0));
    }
    sqlite3_reset(count_);
    return names;
}

std::vector<std::string> MemberDirectory::PostgresNames(size_t limit, size_t& total) {
    std::vector<std::string> names;
    bool ok = postgres_->Run([&](pqxx::connection_base& c) {
        names.clear();
        pqxx::read_transaction r(c);
        for (const auto& row : r.exec_prepared("member_names", static_cast<int64_t>(limit))) {
            names.emplace_back(row[0].c_str());
        }
        total = r.exec_prepared1("member_count")[0].as<size_t>();
    });
    if (!ok) {
        names.clear();
        total = 0;
    }
    return names;
}

} // namespace corvidserver
