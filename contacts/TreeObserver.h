// Told of every change of the contact tree, so that a view can mirror it.
#pragma once

#include "core/ContactRecord.h"

#include <cstddef>

namespace corvid {

class TreeObserver {
  public:
    virtual ~TreeObserver() = default;
    // The node now stands at index among the children of parent (0 = a root node).
    virtual void inserted(TreeNodeId node, TreeNodeId parent, std::size_t index) = 0;
    // The node and everything below it are gone.
    virtual void removed(TreeNodeId node) = 0;
    // Image or expanded state changed.
    virtual void changed(TreeNodeId node) = 0;
};

} // namespace corvid
