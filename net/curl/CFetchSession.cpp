/*
 * Runs HTTP GET fetches through one libcurl easy handle driven by a multi handle, so later fetches
 * can reuse its connections. Setup fixes the options that hold for every fetch once; Perform sets
 * the per-request ones, points the callbacks at a Transfer on its own stack and hands off to Run,
 * which loops curl_multi_perform and curl_multi_poll until the transfer ends or is cancelled. The
 * callbacks fill the caller's body string and a header block, note whether a connection and a
 * status line were seen, and push progress text through SetStatus. FailureOf then maps the libcurl
 * result and those flags to a FetchFailure.
 */
#include "net/curl/CFetchSession.h"

#include "net/CFetchCancel.h"
#include "net/DebugLog.h"

#include <netdb.h>
#include <sys/socket.h>

#include <cstdarg>
#include <cstdio>
#include <memory>

namespace corvid {

namespace {

// Bound on the kept header block of one response, counting the CR LF written for each line; past
// it OnHeader aborts the transfer.
constexpr std::size_t kMaxHeaderBytes = 256 * 1024;
constexpr std::size_t kMaxCaFileBytes = 4 * 1024 * 1024;
constexpr long kMaxRedirects = 10;
// Length bound on the failure message stored in an Outcome.
constexpr std::size_t kMaxMessage = 255;
constexpr const char* kDefaultAgent = "Corvid";

// libcurl is set up once for the process: the static's initialisation is thread-safe (so is
// curl_global_init itself from 7.84 on, but older versions would race).
bool CurlReady() {
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

// Output longer than 511 characters is truncated by vsnprintf, which still ends the buffer with a
// null; a formatting error gives an empty string.
__attribute__((format(printf, 1, 2))) std::string Formatted(const char* format, ...) {
    char buffer[512];
    va_list arguments;
    va_start(arguments, format);
    int length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    return length < 0 ? std::string() : std::string(buffer);
}

// A whole file of at most `limit` bytes.
bool ReadSmallFile(const std::string& path, std::size_t limit, std::string& text) {
    // fclose runs on every return path, including the early return once the limit is passed.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                         &std::fclose);
    if (!file)
        return false;
    text.clear();
    char buffer[16384];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        text.append(buffer, count);
        // Checked after each chunk, so a file over the limit fails as soon as the excess has been
        // read.
        if (text.size() > limit)
            return false;
    }
    // A read error and end of file both end the loop; ferror tells them apart.
    return !std::ferror(file.get());
}

// The host, and the address without user, query or fragment for the debug log (a query may
// carry a ticket). Not valid without a scheme of its own: libcurl would guess one.
struct UrlParts {
    bool valid = false;
    std::string host;
    std::string loggable;
};

// On a parse failure the result stays invalid with the placeholder text; otherwise user, password,
// query and fragment are dropped, while scheme, host, an explicit port and path are kept for the
// log.
UrlParts PartsOf(const std::string& url) {
    UrlParts parts{false, {}, "(malformed address)"};
    std::unique_ptr<CURLU, void (*)(CURLU*)> handle(curl_url(), &curl_url_cleanup);
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return parts;
    // Gives an empty string for any part libcurl does not have, such as a port that was not
    // written.
    const auto part = [&](CURLUPart which) {
        char* text = nullptr;
        std::string value;
        if (curl_url_get(handle.get(), which, &text, 0) == CURLUE_OK && text)
            value = text;
        curl_free(text);
        return value;
    };
    parts.valid = true;
    parts.host = part(CURLUPART_HOST);
    const std::string port = part(CURLUPART_PORT);
    parts.loggable = part(CURLUPART_SCHEME) + "://" + parts.host +
                     (port.empty() ? "" : ":" + port) + part(CURLUPART_PATH);
    return parts;
}

// Truncates by bytes; shorter text comes back unchanged.
std::string Cut(std::string text, std::size_t limit) {
    if (text.size() > limit)
        text.resize(limit);
    return text;
}

// The running fetch, as the callbacks see it.
struct Transfer {
    Transfer(CFetchSession& owner, std::string& bodyText, std::size_t bodyLimit)
        : session(owner), body(bodyText), maxBody(bodyLimit) {}

    CFetchSession& session;
    // The caller's string, filled in place; OnHeader empties it whenever a new status line starts.
    std::string& body;
    std::size_t maxBody;
    std::string headers;
    bool statusSeen = false; // a status line has come
    bool contacted = false;  // a connection was opened or reused
    bool tooLarge = false;
    // Body bytes of the current response only; reset together with the body at each status line.
    std::uint64_t total = 0;
    // Restarted when a header block ends, so the rate counts from the response, not from the
    // request.
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    // Last rate in KB/s, copied into the Outcome by Perform.
    double rate = 0;
};

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* userData) {
    auto& transfer = *static_cast<Transfer*>(userData);
    const std::size_t length = size * count;
    // Refusing before the append keeps body within maxBody; tooLarge makes FailureOf report
    // TooLarge whatever code libcurl gives for the abort.
    if (transfer.body.size() + length > transfer.maxBody) {
        transfer.tooLarge = true;
        return 0; // anything but `length` ends the transfer
    }
    transfer.body.append(data, length);
    transfer.total += length;
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - transfer.start;
    transfer.rate = CFetchSession::Rate(transfer.total, elapsed);
    transfer.session.SetStatus(CFetchSession::ReadStatus(transfer.total, elapsed));
    return length;
}

// Keeps the header block of the last response only (an interim 100 or a redirect that was
// followed comes before it), each line ended by CR LF whatever the server sent.
std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* userData) {
    auto& transfer = *static_cast<Transfer*>(userData);
    const std::size_t length = size * count;
    std::string_view line(data, length);
    // Only the first status line of a transfer posts "Request sent"; every one resets headers,
    // body and total.
    if (line.substr(0, 5) == "HTTP/") {
        if (!transfer.statusSeen)
            transfer.session.SetStatus("Request sent");
        transfer.statusSeen = true;
        transfer.headers.clear();
        transfer.body.clear(); // a redirect's own body is not the answer
        transfer.total = 0;
    }
    // The +1 covers the extra byte when a bare LF is replaced by CR LF.
    if (transfer.headers.size() + length + 1 > kMaxHeaderBytes) {
        transfer.tooLarge = true;
        return 0;
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    transfer.headers.append(line).append("\r\n");
    // The empty line closes a header block; an interim response also ends with one, and the next
    // status line resets the counters again.
    if (line.empty()) {
        transfer.session.SetStatus("Response received");
        transfer.start = std::chrono::steady_clock::now();
    }
    return length;
}

// Replaces libcurl's own socket creation so that the attempt is recorded and the numeric address
// reported; SOCK_CLOEXEC keeps the socket out of child processes.
curl_socket_t OnOpenSocket(void* userData, curlsocktype, curl_sockaddr* address) {
    auto& transfer = *static_cast<Transfer*>(userData);
    transfer.contacted = true;
    char host[NI_MAXHOST] = "";
    if (getnameinfo(&address->addr, address->addrlen, host, sizeof host, nullptr, 0,
                    NI_NUMERICHOST) == 0)
        transfer.session.SetStatus(Formatted("Resolved name for %s", host));
    transfer.session.SetStatus("Connecting to socket address ");
    int fd = socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    // CURL_SOCKET_BAD makes libcurl treat this address as failed.
    return fd < 0 ? CURL_SOCKET_BAD : fd;
}

// Runs once the connection (and its TLS) stands, new or reused, before the request goes out.
int OnPrerequest(void* userData, char*, char*, int, int) {
    auto& transfer = *static_cast<Transfer*>(userData);
    transfer.contacted = true;
    transfer.session.SetStatus("Connected to socket address");
    transfer.session.SetStatus("Sending request...");
    return CURL_PREREQFUNC_OK;
}

// tooLarge is checked first because an abort from a callback reaches here as a write error code.
FetchFailure FailureOf(CURLcode result, const Transfer& transfer) {
    if (transfer.tooLarge)
        return FetchFailure::TooLarge;
    switch (result) {
    // Before any contact the scheme itself was refused, so Refused; after a connection without a
    // status line it is a Transfer failure.
    case CURLE_UNSUPPORTED_PROTOCOL:
        // Also what libcurl says of a reply that is no HTTP at all.
        return transfer.contacted && !transfer.statusSeen ? FetchFailure::Transfer
                                                          : FetchFailure::Refused;
    case CURLE_URL_MALFORMAT:
        return FetchFailure::Refused;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
        return FetchFailure::Connect;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
        return FetchFailure::Certificate;
    case CURLE_OPERATION_TIMEDOUT:
        return FetchFailure::TimedOut;
    case CURLE_FILESIZE_EXCEEDED:
        return FetchFailure::TooLarge;
    default:
        return FetchFailure::Transfer;
    }
}

} // namespace

// Setup runs only after the process-wide curl_global_init succeeded; if either fails the result is
// null and the destructor frees the handles already made.
std::unique_ptr<CFetchSession> CFetchSession::Create(const FetchOptions& options) {
    std::unique_ptr<CFetchSession> session(new CFetchSession);
    if (!CurlReady() || !session->Setup(options))
        return nullptr;
    return session;
}

// Run removes the easy handle from the multi handle before returning, so the two can be cleaned up
// one after the other.
CFetchSession::~CFetchSession() {
    if (multi_)
        curl_multi_cleanup(multi_);
    if (easy_)
        curl_easy_cleanup(easy_);
}

// ok turns false at the first setopt that fails, and the later calls are then skipped.
bool CFetchSession::Setup(const FetchOptions& options) {
    options_ = options;
    easy_ = curl_easy_init();
    multi_ = curl_multi_init();
    if (!easy_ || !multi_)
        return false;
    // libcurl writes into this buffer for the handle's whole life; the vector is never resized
    // afterwards, so its data pointer stays valid.
    errorBuffer_.assign(CURL_ERROR_SIZE, '\0');

    bool ok = curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errorBuffer_.data()) == CURLE_OK;
    // curl_easy_setopt is variadic and reads numeric options as long, which is why the values
    // passed are written 1L, 0L or cast to long.
    const auto set = [&](CURLoption option, auto value) {
        ok = ok && curl_easy_setopt(easy_, option, value) == CURLE_OK;
    };
    set(CURLOPT_NOSIGNAL, 1L);
    // A cancelled fetch must not wait for a name look-up to end.
    set(CURLOPT_QUICK_EXIT, 1L);
    set(CURLOPT_HTTPGET, 1L);
    // HTTP/1.1 so that the header block is the one the server sent.
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // The body exactly as sent: no content decoding (chunks are still joined).
    set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_MAXREDIRS, kMaxRedirects);
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeout.count()));
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(options.totalTimeout.count()));
    set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBodyBytes));
    set(CURLOPT_WRITEFUNCTION, &OnBody);
    set(CURLOPT_HEADERFUNCTION, &OnHeader);
    set(CURLOPT_OPENSOCKETFUNCTION, &OnOpenSocket);
    set(CURLOPT_PREREQFUNCTION, &OnPrerequest);

    // Extra authorities come on top of the system's: libcurl takes one bundle in memory in
    // place of its default file (its default folder of hashed certificates stays in use).
    const std::string extra = options.extraCaFile.value_or("");
    // An unreadable extra file does not fail Setup: the reason is kept in caError_ and every
    // Perform then fails with a Certificate failure.
    if (!extra.empty()) {
        std::string extraText, systemText;
        if (!ReadSmallFile(extra, kMaxCaFileBytes, extraText)) {
            caError_ = "Cannot read the certificate authority file " + extra;
        } else {
            const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
            // The bundle path built into libcurl is read when there is one; without it the bundle
            // is just a newline and the extra authorities.
            if (info && info->cainfo)
                ReadSmallFile(info->cainfo, kMaxCaFileBytes, systemText);
            const std::string bundle = systemText + "\n" + extraText;
            // CURL_BLOB_COPY has libcurl copy the data, so the local bundle may go out of scope
            // after this call.
            curl_blob blob{const_cast<char*>(bundle.data()), bundle.size(), CURL_BLOB_COPY};
            set(CURLOPT_CAINFO_BLOB, &blob);
        }
    }
    return ok;
}

// Keeps at most 511 bytes; the sink is called on the calling thread, which during a fetch is the
// thread in Perform, since the callbacks run inside Run.
void CFetchSession::SetStatus(std::string text) {
    statusText_ = Cut(std::move(text), 511);
    if (sink_)
        sink_(statusText_);
}

std::string CFetchSession::ReadStatus(std::uint64_t total, std::chrono::duration<double> elapsed) {
    const auto bytes = static_cast<unsigned long long>(total);
    // Example: 204800 bytes over 2 s gives "Read 204800 bytes (100.0 Kb/s)"; under one second only
    // the count is shown.
    if (elapsed.count() >= 1.0)
        return Formatted("Read %llu bytes (%0.1f Kb/s)", bytes, Rate(total, elapsed));
    return Formatted("Read %llu bytes", bytes);
}

double CFetchSession::Rate(std::uint64_t total, std::chrono::duration<double> elapsed) {
    return elapsed.count() > 0 ? static_cast<double>(total) / 1024.0 / elapsed.count() : 0.0;
}

CFetchSession::Outcome CFetchSession::Perform(const Request& request, std::string& body,
                                              CFetchCancel& cancel) {
    // Cleared first, so after a failure the body holds at most part of a response.
    body.clear();
    Outcome outcome;
    const UrlParts parts = PartsOf(request.url);
    DebugLog("HTTP GET " + parts.loggable + "\n");
    // Records the failure and returns a copy of outcome, with rate and responseStarted kept if
    // they were set already.
    const auto fail = [&](FetchFailure failure, std::string message) {
        outcome.failure = failure;
        outcome.message = Cut(std::move(message), kMaxMessage);
        DebugLog("HTTP failed: " + outcome.message + "\n");
        return outcome;
    };
    if (!parts.valid)
        return fail(FetchFailure::Refused, "Not a web address");
    if (!caError_.empty())
        return fail(FetchFailure::Certificate, caError_);

    // curl_slist_append returns the new head: release then reset hands ownership to it without
    // freeing the list, and on a failed append the old list is still owned and freed.
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(nullptr, &curl_slist_free_all);
    for (const std::string& line : request.headerLines) {
        curl_slist* longer = curl_slist_append(headers.get(), line.c_str());
        if (!longer)
            return fail(FetchFailure::Transfer, "Out of memory");
        headers.release();
        headers.reset(longer);
    }

    // The *DATA options pointing at this stack object are set again on every Perform, before any
    // callback can run.
    Transfer transfer(*this, body, options_.maxBodyBytes);
    // A secure request may not fall back to plain http, not even by a redirect.
    const char* protocols = request.secure ? "https" : "http,https";
    bool ok = true;
    const auto set = [&](CURLoption option, auto value) {
        ok = ok && curl_easy_setopt(easy_, option, value) == CURLE_OK;
    };
    // Cleared so a message from the previous fetch is not reported for this one.
    errorBuffer_[0] = '\0';
    set(CURLOPT_URL, request.url.c_str());
    set(CURLOPT_PROTOCOLS_STR, protocols);
    set(CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    // A secure reply's redirect goes back to the caller, who decides where its headers go.
    set(CURLOPT_FOLLOWLOCATION, request.secure ? 0L : 1L);
    set(CURLOPT_HTTPHEADER, headers.get());
    set(CURLOPT_USERAGENT, request.agent.empty() ? kDefaultAgent : request.agent.c_str());
    set(CURLOPT_WRITEDATA, &transfer);
    set(CURLOPT_HEADERDATA, &transfer);
    set(CURLOPT_OPENSOCKETDATA, &transfer);
    set(CURLOPT_PREREQDATA, &transfer);
    if (!ok)
        return fail(FetchFailure::Refused, "Unusable request");

    SetStatus(Formatted("Resolving name for %s", parts.host.c_str()));
    bool cancelled = false;
    const CURLcode result = Run(cancel, cancelled);
    // The header list is freed when this call returns, so the handle must not keep a pointer to it
    // for the next fetch.
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, nullptr);

    outcome.rate = transfer.rate;
    outcome.responseStarted = transfer.statusSeen;
    if (cancelled)
        return fail(FetchFailure::Cancelled, "Fetch cancelled");
    if (result != CURLE_OK) {
        const FetchFailure failure = FailureOf(result, transfer);
        if (failure == FetchFailure::TooLarge)
            return fail(failure, "Response too large");
        return fail(failure, errorBuffer_[0] ? errorBuffer_.data() : curl_easy_strerror(result));
    }
    long code = 0;
    // For a secure request a redirect is not followed and arrives here as a success carrying its
    // 3xx code.
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
    outcome.statusCode = static_cast<std::uint32_t>(code);
    outcome.headers = std::move(transfer.headers);
    DebugLog("HTTP " + std::to_string(code) + ", " + std::to_string(body.size()) + " bytes\n");
    return outcome;
}

// A false Attach is treated as a cancel already made; once attached, another thread's cancel can
// wake the poll below.
CURLcode CFetchSession::Run(CFetchCancel& cancel, bool& cancelled) {
    // Cancel() wakes the wait on the multi handle from any thread.
    const auto wake = [](void* multi) { curl_multi_wakeup(static_cast<CURLM*>(multi)); };
    if (!cancel.Attach(multi_, wake)) {
        cancelled = true;
        return CURLE_ABORTED_BY_CALLBACK;
    }
    CURLcode result = CURLE_OK;
    if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) {
        cancel.Detach(multi_);
        return CURLE_FAILED_INIT;
    }
    // Starts at 1 so the loop is entered; curl_multi_perform sets it to the number of transfers
    // still active.
    int running = 1;
    while (running > 0) {
        if (cancel.IsCancelled()) {
            cancelled = true;
            break;
        }
        if (curl_multi_perform(multi_, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        // Cancel() wakes the wait at once; libcurl shortens it to its own next time-out.
        if (running > 0 && curl_multi_poll(multi_, nullptr, 0, 1000, nullptr) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
    }
    int left = 0;
    // The transfer's own result comes from its DONE message; after a cancel or a multi error none
    // may be queued and result keeps its earlier value.
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy_)
            result = message->data.result;
    }
    // Removing the handle leaves its connection in the multi handle's cache for the next fetch.
    curl_multi_remove_handle(multi_, easy_);
    cancel.Detach(multi_);
    return result;
}

} // namespace corvid
