#include "WebPages.h"

namespace corvidserver {

namespace {

std::string Page(std::string_view title, std::string_view body) {
    std::string page = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>";
    page += HtmlEscape(title);
    page += "</title>\n<style>body{font-family:sans-serif;max-width:40em;margin:2em auto;"
            "padding:0 1em;color:#223}h1{color:#2a4d8f}a{color:#2a4d8f}"
            "ul.members{columns:3}</style></head>\n<body>\n<h1>";
    page += HtmlEscape(title);
    page += "</h1>\n";
    page += body;
    page += "\n<p><a href=\"/\">Home</a> &middot; <a href=\"/help.html\">Help</a> &middot; "
            "<a href=\"/imscripts/members.php\">Members</a> &middot; "
            "<a href=\"/email.html\">E-mail</a></p>\n</body></html>\n";
    return page;
}

} // namespace

std::string HtmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string HomePage() {
    return Page("Corvid",
                "<p>This server carries the Corvid home service: accounts, contact lists and "
                "messages between its members.</p>\n"
                "<p>Sign in with the Corvid desktop client; a new member registers from its "
                "login dialog.</p>");
}

std::string HelpPage() {
    return Page("Corvid help",
                "<h2>Signing in</h2>\n<p>Choose \"Sign In\" in the File menu and give your user "
                "name and password for each service you use: the home service, AIM and MSN. "
                "New to the home service? Click \"Click here to Register\" in the login "
                "dialog.</p>\n"
                "<h2>Contacts</h2>\n<p>\"Add Contact...\" in the Tools menu adds a contact of "
                "any service; the member list shows who has an account here. Drag a contact "
                "onto a group to move it.</p>\n"
                "<h2>Messages</h2>\n<p>Double-click a contact to write to them. Messages to a "
                "member who is offline are kept and delivered at their next sign-in.</p>");
}

std::string EmailPage() {
    return Page("Corvid e-mail",
                "<p>This server keeps no mailboxes. The e-mail address given at registration "
                "is the contact information your contacts see; write to it with your usual "
                "mail program.</p>\n"
                "<p>MSN users are told of new Hotmail messages in the client itself.</p>");
}

std::string MemberListPage(const std::vector<std::string>& names, size_t more) {
    std::string body;
    if (names.empty()) {
        body = "<p>No members yet.</p>";
    } else {
        body = "<ul class=\"members\">\n";
        for (const std::string& name : names) {
            body += "<li>" + HtmlEscape(name) + "</li>\n";
        }
        body += "</ul>";
        if (more > 0) {
            body += "\n<p>and " + std::to_string(more) + " more</p>";
        }
    }
    return Page("Corvid members", body);
}

std::string NotFoundPage() {
    return Page("Not Found", "<p>There is no such page here.</p>");
}

} // namespace corvidserver
