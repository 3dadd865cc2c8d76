// The TOC configuration text (groups, buddies, permit and deny names, the permit/deny mode)
// applied to the contact store and built back from it.
//
// Lines end with "\n": "m <mode>", "g <group>", "b <buddy>", "p <permitted>", "d <denied>".
#pragma once

#include "contacts/CContactStore.h"

#include <string>
#include <string_view>
#include <vector>

namespace corvid {

struct TocConfigState {
    // Every buddy of every configuration applied, once each (names compare as AIM does).
    std::vector<std::string> buddyNames;
    // Kept and written back, never interpreted; -1 until an "m" line came.
    int permitDenyMode = -1;

    void AddBuddyName(const std::string& name);
};

// Places the groups and buddies in the store, enters permit and deny records, and adds
// the buddies to state.buddyNames.
void ApplyTocConfig(CContactStore& store, std::string_view text, TocConfigState& state);

// The configuration of the store's AIM contacts and groups: "p" lines, "d" lines, the "m"
// line, then every group with its buddies, the default group first; never the offline
// group. Records are visited in key order, so the same store gives the same text.
std::string BuildTocConfig(const CContactStore& store, int permitDenyMode);

} // namespace corvid
