#pragma once
// The store's schema as numbered steps, one list per engine. Step N of each list brings a
// database from version N-1 to N; both lists end at the same tables and column names, so a
// version number means the same on either engine. A database records its version in
// `schema_version`; at open the missing steps run in order inside one transaction.
// New steps are only ever appended.

#include <vector>

namespace corvidserver::schema {

const std::vector<const char*>& SqliteSteps();
const std::vector<const char*>& PostgresSteps();

} // namespace corvidserver::schema
