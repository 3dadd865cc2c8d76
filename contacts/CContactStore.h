// The merged contact list of all services: records, the four tables, the tree and the
// contact file. Lives on the user-interface thread.
#pragma once

#include "contacts/ContactFile.h"
#include "contacts/ServiceLinks.h"
#include "contacts/StoreHost.h"
#include "contacts/StoreTexts.h"
#include "contacts/TreeModel.h"
#include "core/ContactRecord.h"
#include "core/Status.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace corvid {

class CContactStore {
  public:
    using RecordTable = std::unordered_map<std::string, std::unique_ptr<ContactRecord>>;
    using NodeTable = std::unordered_map<std::string, TreeNodeId>;
    using GroupTable = std::unordered_map<std::string, std::string>;
    using KnownGroupTable = std::unordered_map<std::string, bool>;

    // Longest name or text a record field holds.
    static constexpr std::size_t kNameWidth = 254;

    // dataFolder is the "data" folder of the contact files; links is read at every call.
    CContactStore(StoreHost& host, const ServiceLinks& links, std::filesystem::path dataFolder,
                  StoreTexts texts = {});
    CContactStore(const CContactStore&) = delete;
    CContactStore& operator=(const CContactStore&) = delete;

    // Empties everything, then places the default group (the anchor) and the offline group.
    void ResetTree();
    // A group (service Group) or a contact; returns its node, 0 when a group of that name
    // already exists (or nothing could be placed). MSN: name is the friendly name, info the
    // passport address.
    TreeNodeId PlaceItem(ServiceKind service, StatusCode status, bool blocked,
                         std::string_view name, std::string_view info);
    void RemoveItem(const std::string& key);
    // Records the membership (never the offline group) and moves a listed contact's node.
    void MoveContactToGroup(const std::string& groupName, const std::string& key);
    // The recorded group, or the default group's text.
    std::string GroupOfContact(const std::string& key) const;
    // Status (or StatusCode::Keep) and blocked flag from a protocol client; false without a
    // record.
    bool UpdateContact(const std::string& key, StatusCode status, bool blocked);
    ContactRecord* Find(const std::string& key);
    const ContactRecord* Find(const std::string& key) const;

    // A contact row reported by a protocol client: a listed record is updated in place,
    // anything else is placed. nullptr when nothing could be placed.
    ContactRecord* AddOrUpdateContact(ServiceKind service, StatusCode status, bool blocked,
                                      std::string_view name, std::string_view info);
    // A record without a row (a sender with no row, a blocked stranger); an existing record
    // of that key is returned unchanged.
    ContactRecord& AddUnlisted(ServiceKind service, StatusCode status, bool blocked,
                               std::string_view name, std::string_view info);
    bool SetBlocked(const std::string& key, bool blocked);
    // New shown name of a contact (MSN friendly name); the row moves to its sorted place.
    bool RenameContact(const std::string& key, std::string_view displayName);
    // Sign-out of one service: its rows, conversations and records go.
    void RemoveService(ServiceKind service);
    // Every record, row and table entry goes; the tree is left empty.
    void RemoveAll();

    // Membership and group marks kept for the protocol clients.
    void SetGroupOf(const std::string& key, std::string_view groupName);
    bool IsKnownGroup(std::string_view groupName) const;
    void AddKnownGroup(std::string_view groupName);
    // Node of the group of that name (any case), 0 when there is none.
    TreeNodeId GroupNode(std::string_view groupName) const;
    // Group names compare lower-cased and trimmed everywhere.
    bool IsOfflineGroup(std::string_view groupName) const;
    bool IsDefaultGroup(std::string_view groupName) const;
    // Key of the record shown by a node, empty when none.
    std::string KeyOfNode(TreeNodeId node) const;

    // Contact file and the home server's stored configuration.
    void SetContactFileUser(std::string_view homeUserName) { file_.SetUser(homeUserName); }
    std::filesystem::path ContactFilePath() const { return file_.Path(); }
    bool MakeDataFolder() const { return file_.MakeDataFolder(); }
    bool SaveContactFile(const std::string& text) { return file_.Save(text); }
    void LoadContactFile() { ParseContactConfig(file_.Load()); }
    void ParseContactConfig(std::string_view text);
    // The group layout of the home contacts; sent as "SETCONFIG:" when signed in at home.
    std::string BuildContactConfig();
    // The configuration from CONFIG ("*|" stands for a line end): saved, then applied.
    void ReceiveHomeConfig(std::string_view text);

    const RecordTable& items() const { return items_; }
    const NodeTable& treeItems() const { return treeItems_; }
    const GroupTable& groupOf() const { return groupOf_; }
    const KnownGroupTable& knownGroups() const { return knownGroups_; }
    const TreeModel& Tree() const { return tree_; }
    void SetTreeObserver(TreeObserver* observer) { tree_.SetObserver(observer); }
    const StoreTexts& Texts() const { return texts_; }
    StoreHost& Host() const { return host_; }
    const ServiceLinks& Links() const { return links_; }

  private:
    TreeNodeId PlaceGroup(const std::string& name);
    TreeNodeId PlaceContact(ServiceKind service, StatusCode status, bool blocked,
                            const std::string& name, const std::string& info);
    void RemoveGroup(ContactRecord& group);
    ContactRecord& NewRecord(const std::string& key);
    TreeNodeId InsertNode(const std::string& key, TreeNodeId parent, const std::string& text,
                          int image);
    // Takes the record's node out of the tree; an emptied group gets its placeholder back.
    void DropNode(ContactRecord& record);
    void Unlist(ContactRecord& record);
    void MoveNode(ContactRecord& record, const std::string& groupName);
    void AddPlaceholder(TreeNodeId groupNode);
    void RemovePlaceholder(TreeNodeId groupNode);
    std::string PlaceholderKey(TreeNodeId groupNode) const;
    // The node of that group, else the default group's.
    TreeNodeId TargetGroupNode(std::string_view groupName) const;
    void TellConversation(const ContactRecord& record);

    StoreHost& host_;
    const ServiceLinks& links_;
    StoreTexts texts_;
    ContactFile file_;
    TreeModel tree_;
    RecordTable items_;
    NodeTable treeItems_;
    GroupTable groupOf_;
    KnownGroupTable knownGroups_;
    std::unordered_map<TreeNodeId, std::string> keyOfNode_;
};

} // namespace corvid
