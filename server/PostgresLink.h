#pragma once
// One connection to PostgreSQL with its prepared statements. A connection that has dropped
// (a restarted database, a terminated backend) is opened again once, with its statements,
// and the call retried; only when that fails too does the call fail.

#include <pqxx/pqxx>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace corvidserver {

class PostgresLink {
  public:
    // Pairs of statement name and SQL, prepared on every connection.
    using Statements = std::vector<std::pair<std::string, std::string>>;

    PostgresLink(std::string url, Statements statements);

    // Connects now; false with a reason that never holds the URL's password.
    bool Connect(std::string& error);

    // Runs `work(connection)`; it opens its own transaction and commits it. False when it threw,
    // with the reason in `error` when given. The work may run twice, the first time in a
    // transaction the dropped connection undid.
    template <typename Work> bool Run(Work&& work, std::string* error = nullptr) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                if (connection_ && Dropped()) {
                    connection_.reset();
                }
                if (!connection_) {
                    Open();
                }
                work(*connection_);
                return true;
            } catch (const pqxx::broken_connection& e) {
                connection_.reset();
                Note(error, e);
            } catch (const pqxx::in_doubt_error& e) {
                // A commit whose fate is unknown is not repeated.
                connection_.reset();
                return Note(error, e);
            } catch (const std::exception& e) {
                return Note(error, e);
            }
        }
        return false;
    }

  private:
    void Open();
    // True when the idle connection has word from the server, which on a connection that
    // listens for nothing means its end (a terminated backend, a restart).
    bool Dropped() const;
    // Keeps the reason, when asked for; always false.
    static bool Note(std::string* error, const std::exception& e);

    std::string url_;
    Statements statements_;
    std::unique_ptr<pqxx::connection> connection_;
};

} // namespace corvidserver
