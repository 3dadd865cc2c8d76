// Arbitrary contact-file text through ParseContactConfig and BuildContactConfig: no crash,
// the tables and the tree stay consistent, the sent configuration stays one line, and the
// group layout settles after one round trip.
#include "FuzzSupport.h"
#include "contacts/CContactStore.h"
#include "core/ItemKey.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace corvid {
namespace {

class QuietHost : public StoreHost {
  public:
    void ShowMessage(const std::string&, const std::string&, MessageKind) override {}
};

class LineCheck : public HomeCommands {
  public:
    bool SendLine(const std::string& text) override {
        if (text.find_first_of("\r\n") != std::string::npos)
            std::abort();
        return true;
    }
    bool SendLongLine(const std::string& text) override { return SendLine(text); }
};

struct Outcome {
    std::string text;
    std::vector<std::string> layout; // group keys, then "member key -> group" pairs
};

Outcome Run(const std::string& text, bool removeHalf) {
    QuietHost host;
    LineCheck home;
    ServiceLinks links;
    links.home = &home;
    CContactStore store(host, links, std::filesystem::temp_directory_path());
    store.ResetTree();
    store.ParseContactConfig(text);
    CheckStore(store);
    // Every member the text names is reported, online or offline.
    std::vector<std::string> names;
    for (const auto& [key, group] : store.groupOf())
        names.push_back(key.substr(key.find(kKeySeparator) + kKeySeparator.size()));
    std::sort(names.begin(), names.end());
    int i = 0;
    for (const std::string& name : names)
        store.AddOrUpdateContact(ServiceKind::Home, static_cast<StatusCode>(i++ % 3), false, name,
                                 "");
    CheckStore(store);
    if (removeHalf) {
        for (std::size_t n = 0; n < names.size(); n += 2)
            store.RemoveItem(MakeItemKey(ServiceKind::Home, names[n]));
        CheckStore(store);
    }
    Outcome outcome;
    outcome.text = store.BuildContactConfig();
    for (const auto& [key, record] : store.items())
        if (record->service == ServiceKind::Group && !record->placeholder)
            outcome.layout.push_back(key);
        else if (record->service == ServiceKind::Home)
            outcome.layout.push_back(key + " -> " + KeyName(store.GroupOfContact(key)));
    std::sort(outcome.layout.begin(), outcome.layout.end());
    return outcome;
}

} // namespace
} // namespace corvid

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    corvid::Run(text, true);
    // The first rebuild may merge names it cleaned of control characters, and a trailing
    // blank goes per round; the groups and memberships settle after one round trip.
    const corvid::Outcome first = corvid::Run(corvid::Run(text, false).text, false);
    const corvid::Outcome second = corvid::Run(first.text, false);
    corvid::Require(first.layout == second.layout);
    return 0;
}
