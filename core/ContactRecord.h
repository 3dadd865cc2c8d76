// One row of the merged contact list: a contact of one service, a group or a placeholder.
#pragma once

#include "core/FixedText.h"
#include "core/Status.h"

#include <cstdint>

namespace corvid {

using TreeNodeId = std::uint64_t; // 0 = no node
using TargetId = std::uint64_t;   // a registered event target (window); 0 = none

struct ContactRecord {
    TreeNodeId treeItem = 0;
    FixedText<255> info;
    FixedText<255> displayName;
    FixedText<255> loginName;
    ServiceKind service = ServiceKind::Group;
    StatusCode status = StatusCode::Offline;
    bool placeholder = false; // the dummy child of an empty group (service -1 in the store)
    char listMark = ' ';      // 'p' allowed / 'd' denied (MSN), 'd' or ' ' (AIM)
    bool blocked = false;
    bool listed = false; // the row is in the tree
    std::string key;
};

} // namespace corvid
