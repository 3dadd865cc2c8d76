#include "msn/Passport.h"

#include <gtest/gtest.h>

#include <deque>

namespace corvid {
namespace {

using Opt = std::optional<std::string>;

TEST(PassportTest, LoginServerFromTheNexusReply) {
    struct Case {
        std::string headers;
        Opt found;
    };
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\nPassportURLs: DARealm=Passport.Net,DALogin=login.example.com/"
         "login2.srf,DAReg=https://x/reg.srf\r\n\r\n",
         "login.example.com/login2.srf"},
        {"PassportURLs: dalogin = a/one , DALOGIN=b/two\r\n", "b/two"}, // the last one wins
        {"PassportURLs: DARealm=Passport.Net,DAReg=x\r\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindDaLogin(c.headers), c.found) << c.headers;
}

TEST(PassportTest, LoginUrlNeverSendsThePasswordInTheClear) {
    struct Case {
        const char* entry;
        Opt url;
    };
    const Case cases[] = {
        {"login.example.com/login2.srf", "https://login.example.com/login2.srf"},
        {"https://login.example.com/login2.srf", "https://login.example.com/login2.srf"},
        {"HTTPS://Login.example.com/x", "HTTPS://Login.example.com/x"},
        {"http://login.example.com/login2.srf", std::nullopt},
        {"ftp://login.example.com/", std::nullopt},
        {"https://", std::nullopt},
        {"  ", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PassportLoginUrl(c.entry), c.url) << c.entry;
}

TEST(PassportTest, AuthorizationHeaderEscapesWhatWouldBreakIt) {
    EXPECT_EQ(PassportAuthorization("messenger.msn.com", "me@example.com", "pa,ss=w%rd",
                                    "lc=1033,id=507,tw=40"),
              "Authorization: Passport1.4 OrgVerb=GET,OrgURL=http%3A%2F%2Fmessenger%2Emsn%2Ecom,"
              "sign-in=me%40example.com,pwd=pa%2Css%3Dw%25rd,lc=1033,id=507,tw=40\r\n");
}

TEST(PassportTest, RedirectRule) {
    struct Case {
        std::string headers;
        Opt address;
    };
    const Case cases[] = {
        {"HTTP/1.1 302 Found\r\nLocation: https://Login.Example.com:4443/login2.srf?hop=1\r\n"
         "WWW-Authenticate: Passport1.4 da-status=redir\r\n\r\n",
         "https://login.example.com:4443/login2.srf?hop=1"},
        // A 302 without da-status=redir is not a Passport redirect.
        {"HTTP/1.1 302 Found\r\nLocation: https://x/y\r\n\r\n", std::nullopt},
        // da-status=redir without a 302.
        {"HTTP/1.1 200 OK\r\nLocation: https://x/y\r\nWWW-Authenticate: Passport1.4 "
         "da-status=redir\r\n",
         std::nullopt},
        {"HTTP/1.1 302 Found\r\nWWW-Authenticate: Passport1.4 da-status=redir\r\n", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PassportRedirect(c.headers), c.address) << c.headers;
}

TEST(PassportTest, VerdictOfTheLastAuthenticationHeader) {
    const PassportReply accepted = ClassifyPassportReply(
        "HTTP/1.1 200 OK\r\nWWW-Authenticate: x\r\nAuthentication-Info: Passport1.4 "
        "da-status=success,from-PP='t=AbC:d$$&p=Q'\r\n\r\n");
    EXPECT_EQ(accepted.kind, PassportReply::Kind::Accepted);
    EXPECT_EQ(accepted.value, "Passport1.4 da-status=success,from-PP='t=AbC:d$$&p=Q'");
    EXPECT_EQ(ClassifyPassportReply("HTTP/1.1 401 Unauthorized\r\nwww-authenticate: P\r\n").kind,
              PassportReply::Kind::Refused);
    EXPECT_EQ(ClassifyPassportReply("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n").kind,
              PassportReply::Kind::None);
}

TEST(PassportTest, RefusalAndItsReason) {
    const PassportRefusal final = ParsePassportRefusal(
        "Passport1.4 da-status=failed,srealm=Passport.NET,ts=-3,prompt,cburl=https://x/"
        "logo.gif,cbtxt=Das%20Konto%20ist%20gesperrt%20%C3%BC%0D%0A");
    EXPECT_TRUE(final.final);
    EXPECT_EQ(final.reason, "Das Konto ist gesperrt \xC3\xBC");
    const PassportRefusal redirect = ParsePassportRefusal("Passport1.4 da-status=redir");
    EXPECT_FALSE(redirect.final);
    EXPECT_TRUE(redirect.reason.empty());
}

TEST(PassportTest, TicketKeepsItsLetters) {
    const PassportAcceptance accepted = ParsePassportAcceptance(
        "Passport1.4 da-status=success,tname=MSPAuth,from-PP='t=Ab*Cd!$$&p=XyZ$',ru=http://x");
    EXPECT_TRUE(accepted.success);
    EXPECT_EQ(accepted.ticket, "t=Ab*Cd!$$&p=XyZ$");
    EXPECT_FALSE(ParsePassportAcceptance("Passport1.4 da-status=failed,from-PP='t=x'").success);
    EXPECT_TRUE(ParsePassportAcceptance("Passport1.4 da-status=success").ticket.empty());
}

// Answers each request with the next scripted reply and records the requests.
class ScriptedFetcher : public PassportFetcher {
  public:
    struct Reply {
        bool done = true;
        std::string headers;
        FetchFailure failure = FetchFailure::None;
    };
    std::deque<Reply> replies;
    std::vector<std::pair<std::string, std::string>> requests;

    bool Fetch(const std::string& url, const std::string& headers, std::string& responseHeaders,
               FetchFailure& failure) override {
        requests.emplace_back(url, headers);
        Reply reply = replies.empty() ? Reply{false, "", FetchFailure::Connect} : replies.front();
        if (!replies.empty())
            replies.pop_front();
        responseHeaders = reply.done ? reply.headers : std::string();
        failure = reply.failure;
        return reply.done;
    }
};

const char kNexus[] = "HTTP/1.1 200 OK\r\nPassportURLs: DALogin=login.test/login2.srf\r\n\r\n";
const char kTicket[] = "HTTP/1.1 200 OK\r\nAuthentication-Info: Passport1.4 "
                       "da-status=success,from-PP='t=TiCkEt$$&p=P$'\r\n\r\n";

std::string Redirect(int hop) {
    return "HTTP/1.1 302 Found\r\nLocation: https://login.test/login2.srf?hop=" +
           std::to_string(hop) + "\r\nWWW-Authenticate: Passport1.4 da-status=redir\r\n\r\n";
}

PassportRequest Request() {
    PassportRequest request;
    request.nexusHost = "nexus.test:4443";
    request.messengerHost = "messenger.msn.com";
    request.login = "me@example.com";
    request.password = "secret";
    request.challenge = "lc=1033,id=507";
    return request;
}

TEST(PassportExchangeTest, NexusThenLoginGivesTheTicket) {
    ScriptedFetcher fetcher;
    fetcher.replies = {{true, kNexus}, {true, kTicket}};
    const PassportResult result = RunPassportExchange(Request(), fetcher);
    EXPECT_EQ(result.outcome, PassportOutcome::Ticket);
    EXPECT_EQ(result.ticket, "t=TiCkEt$$&p=P$");
    ASSERT_EQ(fetcher.requests.size(), 2u);
    EXPECT_EQ(fetcher.requests[0].first, "https://nexus.test:4443/rdr/pprdr.asp");
    EXPECT_TRUE(fetcher.requests[0].second.empty());
    EXPECT_EQ(fetcher.requests[1].first, "https://login.test/login2.srf");
    EXPECT_EQ(fetcher.requests[1].second.rfind("Authorization: Passport1.4 ", 0), 0u);
}

TEST(PassportExchangeTest, SixRedirectsAreFollowedAndNoMore) {
    ScriptedFetcher six;
    six.replies = {{true, kNexus}};
    for (int hop = 1; hop <= 6; ++hop)
        six.replies.push_back({true, Redirect(hop)});
    six.replies.push_back({true, kTicket});
    EXPECT_EQ(RunPassportExchange(Request(), six).outcome, PassportOutcome::Ticket);
    EXPECT_EQ(six.requests.size(), 8u);
    EXPECT_EQ(six.requests.back().first, "https://login.test/login2.srf?hop=6");
    EXPECT_EQ(six.requests.back().second, six.requests[1].second); // the same Authorization

    ScriptedFetcher seven;
    seven.replies = {{true, kNexus}};
    for (int hop = 1; hop <= 8; ++hop)
        seven.replies.push_back({true, Redirect(hop)});
    const PassportResult result = RunPassportExchange(Request(), seven);
    EXPECT_EQ(result.outcome, PassportOutcome::Refused); // the last reply: da-status=redir
    EXPECT_TRUE(result.reason.empty());
    EXPECT_FALSE(result.final);
    EXPECT_EQ(seven.requests.size(), 8u); // nexus, login, six follow-ups
}

TEST(PassportExchangeTest, RedirectToPlainHttpIsNotFetched) {
    ScriptedFetcher fetcher;
    fetcher.replies = {{true, kNexus},
                       {true, "HTTP/1.1 302 Found\r\nLocation: http://login.test/x\r\n"
                              "WWW-Authenticate: Passport1.4 da-status=redir\r\n\r\n"}};
    EXPECT_EQ(RunPassportExchange(Request(), fetcher).outcome, PassportOutcome::UnsafeRedirect);
    EXPECT_EQ(fetcher.requests.size(), 2u);
}

TEST(PassportExchangeTest, FailuresAndTheirOutcomes) {
    struct Case {
        const char* what;
        std::deque<ScriptedFetcher::Reply> replies;
        PassportOutcome outcome;
    };
    const std::string refusedWithReason =
        "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Passport1.4 da-status=failed,cbtxt=No\r\n";
    const Case cases[] = {
        {"nexus unreachable", {{false, "", FetchFailure::Connect}}, PassportOutcome::NexusFailed},
        {"nexus cancelled", {{false, "", FetchFailure::Cancelled}}, PassportOutcome::Cancelled},
        {"no DALogin", {{true, "HTTP/1.1 500 Error\r\n\r\n"}}, PassportOutcome::NexusFailed},
        {"DALogin over http",
         {{true, "HTTP/1.1 200 OK\r\nPassportURLs: DALogin=http://login.test/x\r\n"}},
         PassportOutcome::NexusFailed},
        {"login unreachable",
         {{true, kNexus}, {false, "", FetchFailure::TimedOut}},
         PassportOutcome::NoAnswer},
        {"login cancelled",
         {{true, kNexus}, {false, "", FetchFailure::Cancelled}},
         PassportOutcome::Cancelled},
        {"no verdict",
         {{true, kNexus}, {true, "HTTP/1.1 200 OK\r\n\r\n"}},
         PassportOutcome::NoAnswer},
        {"refused", {{true, kNexus}, {true, refusedWithReason}}, PassportOutcome::Refused},
        {"accepted without success",
         {{true, kNexus},
          {true, "HTTP/1.1 200 OK\r\nAuthentication-Info: Passport1.4 da-status=failed,"
                 "from-PP='t=x'\r\n"}},
         PassportOutcome::NotAccepted},
        {"accepted without ticket",
         {{true, kNexus},
          {true, "HTTP/1.1 200 OK\r\nAuthentication-Info: Passport1.4 da-status=success\r\n"}},
         PassportOutcome::NotAccepted},
        {"ticket that would make two fields",
         {{true, kNexus},
          {true, "HTTP/1.1 200 OK\r\nAuthentication-Info: Passport1.4 da-status=success,"
                 "from-PP='t=a b'\r\n"}},
         PassportOutcome::NotAccepted},
    };
    for (const Case& c : cases) {
        ScriptedFetcher fetcher;
        fetcher.replies = c.replies;
        const PassportResult result = RunPassportExchange(Request(), fetcher);
        EXPECT_EQ(result.outcome, c.outcome) << c.what;
        EXPECT_TRUE(result.ticket.empty()) << c.what;
    }
    ScriptedFetcher refused;
    refused.replies = {{true, kNexus}, {true, refusedWithReason}};
    const PassportResult verdict = RunPassportExchange(Request(), refused);
    EXPECT_EQ(verdict.reason, "No");
    EXPECT_TRUE(verdict.final);
}

} // namespace
} // namespace corvid
