// TOC configuration texts (lines of "m", "g", "b", "p", "d" and other tags with random names,
// now and then raw bytes) through ApplyTocConfig and BuildTocConfig. Checked: the store stays
// consistent, each buddy is listed once, denied names are blocked and permitted ones are not,
// the built text is clean lines in their order (p, d, m, then groups with the default group
// first), and the round trip keeps the mode and the text: applying the built text builds it
// again unchanged.
#include "FuzzSupport.h"
#include "aim/TocConfig.h"
#include "core/Text.h"

#include "../support/FakeStoreHost.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <set>

namespace corvid {
namespace {

const char* const kNames[] = {"Alice",      "alice ", "Bob  Smith", "Online", "Offline", "Pals",
                              "Work: late", "~",      "12",         "-7",     "x\ty",    ""};

std::string Config(FuzzedDataProvider& input) {
    std::string text;
    while (input.remaining_bytes() > 0) {
        if (input.ConsumeIntegralInRange(0, 15) == 0)
            return text + input.ConsumeRandomLengthString(500);
        text += input.PickValueInArray({"m", "g", "b", "p", "d", "x", "", "B"});
        text += input.ConsumeBool() ? " " : "  ";
        text += input.ConsumeBool() ? std::string(input.PickValueInArray(kNames))
                                    : input.ConsumeRandomLengthString(40);
        text += "\n";
    }
    return text;
}

struct Applied {
    FakeStoreHost host;
    ServiceLinks links;
    CContactStore store{host, links, "/nonexistent"};
    TocConfigState state;
    std::string built;

    explicit Applied(std::string_view text) {
        store.ResetTree();
        ApplyTocConfig(store, text, state);
        CheckStore(store);
        built = BuildTocConfig(store, state.permitDenyMode);
    }
};

void CheckApplied(const Applied& a) {
    std::set<std::string> folded;
    for (const std::string& name : a.state.buddyNames) {
        Require(folded.insert(AimKeyName(name)).second);
        const ContactRecord* record = a.store.Find(MakeItemKey(ServiceKind::Aim, name));
        Require(record && record->listed);
    }
    for (const auto& [key, record] : a.store.items())
        if (record->service == ServiceKind::Aim)
            Require(record->listMark == 'd' ? record->blocked
                                            : record->listMark != 'p' || !record->blocked);
}

void CheckBuilt(const Applied& a) {
    Require(!a.built.empty() && a.built.back() == '\n');
    const std::string order = "pdmg"; // then each group with its buddies
    std::size_t stage = 0;
    int modes = 0;
    bool defaultFirst = false;
    for (const std::string& line : SplitFields(a.built, "\n")) {
        Require(line.size() >= 2 && line[1] == ' ');
        for (char c : line)
            Require(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
        const std::size_t at = line[0] == 'b' ? 3 : order.find(line[0]);
        Require(at != std::string::npos && at >= stage);
        if (line[0] == 'g' && stage < 3)
            defaultFirst = a.store.IsDefaultGroup(line.substr(2));
        stage = at;
        if (line[0] == 'm')
            Require(++modes == 1 && line == "m " + std::to_string(a.state.permitDenyMode));
        if (line[0] == 'g')
            Require(!a.store.IsOfflineGroup(line.substr(2)));
    }
    Require(defaultFirst && (modes == 1) == (a.state.permitDenyMode != -1));
}

} // namespace
} // namespace corvid

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corvid;
    FuzzedDataProvider input(data, size);
    const std::string text = Config(input);
    const Applied first(text);
    CheckApplied(first);
    CheckBuilt(first);
    const Applied second(first.built);
    CheckApplied(second);
    CheckBuilt(second);
    Require(second.state.permitDenyMode == first.state.permitDenyMode);
    // Names are read as they are written: the text stays as it is from the first round on.
    Require(second.built == first.built);
    return 0;
}
