#pragma once
// One prepared SQLite statement: parameters are always bound, never spliced into SQL.

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace corvidserver {

class Statement {
  public:
    enum class Step { Row, Done, Error };

    Statement(sqlite3* db, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool Ok() const { return stmt_ != nullptr; }

    // Resets the statement and binds the given texts to parameters 1, 2, ...
    template <typename... Texts> Statement& Bind(const Texts&... texts) {
        Reset();
        int index = 0;
        (BindText(++index, texts), ...);
        return *this;
    }
    Statement& BindInt(int index, int64_t value);

    Step Next();
    // Runs a statement that returns no rows; true when it completed.
    bool Run() { return Next() == Step::Done; }

    std::string Text(int column) const;
    int64_t Int(int column) const;

    // Ends a read early so that no read transaction stays open.
    void Reset();

  private:
    void BindText(int index, std::string_view text);

    sqlite3_stmt* stmt_ = nullptr;
};

} // namespace corvidserver
