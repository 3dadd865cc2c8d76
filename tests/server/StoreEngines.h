// The two engines the server's tests run against, and where a fresh store of each lives.
#pragma once

#include "support/PostgresProcess.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>
#include <pqxx/pqxx>

#include <ostream>
#include <string>

namespace corvidserver::test {

enum class Engine { Sqlite, Postgres };

inline void PrintTo(Engine engine, std::ostream* out) {
    *out << (engine == Engine::Sqlite ? "SQLite" : "PostgreSQL");
}

inline std::string EngineName(const ::testing::TestParamInfo<Engine>& info) {
    return info.param == Engine::Sqlite ? "Sqlite" : "Postgres";
}

// `sqlitePath` for SQLite; a new database on the binary's PostgreSQL server otherwise (empty,
// with the reason, when that server could not start).
inline std::string FreshDatabase(Engine engine, const std::string& sqlitePath, std::string& error) {
    if (engine == Engine::Sqlite) {
        return sqlitePath;
    }
    return corvid::test::PostgresProcess::Shared().CreateDatabase(error);
}

// Ends every other session on the database, as a restart of PostgreSQL would, and waits until
// they are gone. False when that did not happen.
inline bool EndOtherSessions(const std::string& url) {
    try {
        pqxx::connection admin(url);
        pqxx::nontransaction(admin).exec(
            "SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
            "WHERE datname = current_database() AND pid <> pg_backend_pid()");
        return corvid::test::WaitUntil(
            [&] {
                return pqxx::nontransaction(admin)
                           .exec1("SELECT count(*) FROM pg_stat_activity WHERE datname = "
                                  "current_database() AND pid <> pg_backend_pid()")[0]
                           .as<int>() == 0;
            },
            std::chrono::seconds(30));
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace corvidserver::test
