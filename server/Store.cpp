#include "Store.h"

#include "PostgresStore.h"
#include "SqliteStore.h"

#include <algorithm>

namespace corvidserver {

bool Store::IsPostgresUrl(const std::string& pathOrUrl) {
    return pathOrUrl.rfind("postgresql://", 0) == 0 || pathOrUrl.rfind("postgres://", 0) == 0;
}

std::string Store::Describe(const std::string& pathOrUrl) {
    if (!IsPostgresUrl(pathOrUrl)) {
        return pathOrUrl;
    }
    // Options after "?" may carry a password too: they are left out whole.
    std::string url = pathOrUrl.substr(0, pathOrUrl.find('?'));
    const size_t hostStart = url.find("://") + 3;
    const size_t hostEnd = std::min(url.find('/', hostStart), url.size());
    const size_t at = url.rfind('@', hostEnd);
    if (at != std::string::npos && at >= hostStart) {
        const size_t colon = url.find(':', hostStart);
        if (colon < at) {
            url.erase(colon, at - colon);
        }
    }
    return url;
}

std::unique_ptr<Store> Store::Open(const std::string& pathOrUrl, std::string& error) {
    if (IsPostgresUrl(pathOrUrl)) {
        return PostgresStore::Open(pathOrUrl, error);
    }
    return SqliteStore::Open(pathOrUrl, error);
}

} // namespace corvidserver
