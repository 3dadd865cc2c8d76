#include "PostgresLink.h"

#include <poll.h>

namespace corvidserver {

namespace {

// A database that does not answer must not hold the server's loop for long.
std::string WithConnectTimeout(std::string url) {
    if (url.find("connect_timeout=") == std::string::npos) {
        url += url.find('?') == std::string::npos ? "?" : "&";
        url += "connect_timeout=10";
    }
    return url;
}

} // namespace

PostgresLink::PostgresLink(std::string url, Statements statements)
    : url_(WithConnectTimeout(std::move(url))), statements_(std::move(statements)) {}

void PostgresLink::Open() {
    auto connection = std::make_unique<pqxx::connection>(url_);
    // Clients write their own 8-bit code page, not UTF-8. Read as Latin-1, where every byte is a
    // character, any byte but zero is stored and comes back as it was sent, on a UTF8 database
    // as on an SQL_ASCII or LATIN1 one; and byte order stays the order of the stored text.
    connection->set_client_encoding("LATIN1");
    for (const auto& [name, sql] : statements_) {
        connection->prepare(name, sql);
    }
    connection_ = std::move(connection);
}

bool PostgresLink::Dropped() const {
    pollfd p{connection_->sock(), POLLIN, 0};
    return p.fd < 0 || ::poll(&p, 1, 0) != 0;
}

bool PostgresLink::Note(std::string* error, const std::exception& e) {
    if (error) {
        *error = e.what();
        while (!error->empty() && (error->back() == '\n' || error->back() == ' ')) {
            error->pop_back();
        }
    }
    return false;
}

bool PostgresLink::Connect(std::string& error) {
    try {
        Open();
        return true;
    } catch (const std::exception& e) {
        return Note(&error, e);
    }
}

} // namespace corvidserver
