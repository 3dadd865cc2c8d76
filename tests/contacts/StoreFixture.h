// A contact store over fakes of the main window and the three clients, with its own data
// folder that is removed afterwards.
#pragma once

#include "contacts/CContactOperations.h"
#include "contacts/CContactStore.h"
#include "core/ItemKey.h"
#include "support/FakeAimCommands.h"
#include "support/FakeHomeCommands.h"
#include "support/FakeMsnCommands.h"
#include "support/FakeStoreHost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace corvid {

class StoreFixture : public ::testing::Test {
  protected:
    // Members are built in declaration order, so folder_ exists before store takes its data path
    // and store exists before ops; ResetTree lays out the starting groups, and clearing host.calls
    // leaves each test only the calls it makes itself.
    StoreFixture() : folder_(MakeFolder()), store(host, links, folder_ / "data"), ops(store) {
        store.ResetTree();
        host.calls.clear();
    }
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    ~StoreFixture() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // Tests that never call this run with the links as ServiceLinks default-constructs them.
    void SignInAll() {
        links.home = &home;
        links.msn = &msn;
        links.aim = &aim;
    }

    static std::string Key(ServiceKind service, const std::string& name) {
        return MakeItemKey(service, name);
    }
    static std::string GroupKey(const std::string& name) {
        return MakeItemKey(ServiceKind::Group, name);
    }
    // Texts of the rows under a group, in tree order.
    std::vector<std::string> Under(const std::string& group) const {
        return store.Tree().ChildTexts(store.GroupNode(group));
    }
    // The group a contact's row hangs under, by the group's text.
    std::string GroupShowing(const std::string& key) const {
        const ContactRecord* record = store.Find(key);
        // A treeItem of 0 means the contact has no row.
        if (!record || record->treeItem == 0)
            return "<no row>";
        return store.Tree().Text(store.Tree().Parent(record->treeItem));
    }
    int ImageOf(const std::string& key) const {
        const ContactRecord* record = store.Find(key);
        return record ? store.Tree().Image(record->treeItem) : -100;
    }
    const std::filesystem::path& Folder() const { return folder_; }

    FakeStoreHost host;
    FakeHomeCommands home;
    FakeMsnCommands msn;
    FakeAimCommands aim;
    ServiceLinks links;

  private:
    static std::filesystem::path MakeFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "corvid-contacts-XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX in place and creates the folder; if it fails, the
        // unreplaced pattern is returned, a path that was not created.
        const char* made = mkdtemp(pattern.data());
        return made ? std::filesystem::path(made) : std::filesystem::path(pattern);
    }

    // Must stay declared above store, which reads it while being constructed.
    std::filesystem::path folder_;

  protected:
    CContactStore store;
    CContactOperations ops;
};

} // namespace corvid
