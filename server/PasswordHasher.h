#pragma once
// Salted, slow password hashes (PBKDF2-HMAC-SHA256). The stored form names its own cost,
// so raising the cost later keeps old hashes verifiable.

#include <string>
#include <string_view>

namespace corvidserver {

class PasswordHasher {
  public:
    static constexpr int kDefaultIterations = 100000;

    explicit PasswordHasher(int iterations = kDefaultIterations) : iterations_(iterations) {}

    // "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>", or empty when no salt could be drawn.
    std::string Hash(std::string_view password) const;

    // Compares in constant time; any malformed stored form fails.
    static bool Verify(std::string_view password, std::string_view stored);

  private:
    int iterations_;
};

} // namespace corvidserver
