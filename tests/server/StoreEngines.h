// The two engines the server's tests run against, and where a fresh store of each lives.
#pragma once

#include "support/PostgresProcess.h"

#include <gtest/gtest.h>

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
inline std::string FreshDatabase(Engine engine, const std::string& sqlitePath,
                                 std::string& error) {
    if (engine == Engine::Sqlite) {
        return sqlitePath;
    }
    return corvid::test::PostgresProcess::Shared().CreateDatabase(error);
}

} // namespace corvidserver::test
