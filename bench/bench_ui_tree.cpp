// How long 5,000 contacts (10 groups, every fifth one offline) take to reach the Qt tree:
// through the store and the tree mirror alone, and through the whole main window (tree and
// contact submenus); and how long the send and block submenus take to be made on opening
// after the list changed.
#include "contacts/CContactStore.h"
#include "core/ItemKey.h"
#include "ui/BuddyTree.h"
#include "ui/CBuddyListDlg.h"

#include <QMenu>


#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace corvid {
namespace {

constexpr int kContacts = 5000;
constexpr int kGroups = 10;

class QuietHost : public StoreHost {
  public:
    void ShowMessage(const std::string&, const std::string&, MessageKind) override {}
};

class Mirror : public TreeObserver {
  public:
    explicit Mirror(BuddyTree& tree) : tree_(tree) {}
    void inserted(TreeNodeId node, TreeNodeId parent, std::size_t index) override {
        tree_.Inserted(node, parent, index);
    }
    void removed(TreeNodeId node) override { tree_.Removed(node); }
    void changed(TreeNodeId node) override { tree_.Changed(node); }

  private:
    BuddyTree& tree_;
};

std::string Name(int i) {
    return "Contact " + std::to_string((i * 7919) % kContacts);
}

void PlaceGroups(CContactStore& store) {
    for (int g = 0; g < kGroups; ++g)
        store.PlaceItem(ServiceKind::Group, StatusCode::Group, false, "Group " + std::to_string(g),
                        "");
    for (int i = 0; i < kContacts; ++i)
        store.SetGroupOf(MakeItemKey(ServiceKind::Home, Name(i)),
                         "Group " + std::to_string(i % kGroups));
}

void PlaceContacts(CContactStore& store) {
    for (int i = 0; i < kContacts; ++i)
        store.AddOrUpdateContact(ServiceKind::Home,
                                 i % 5 == 0 ? StatusCode::Offline : StatusCode::Online, false,
                                 Name(i), "info");
}

std::filesystem::path TempFolder(const char* tag) {
    return std::filesystem::temp_directory_path() /
           ("corvid-bench-" + std::string(tag) + "-" + std::to_string(::getpid()));
}

void BM_StoreIntoTreeMirror(benchmark::State& state) {
    const std::filesystem::path folder = TempFolder("tree");
    QuietHost host;
    ServiceLinks links;
    CContactStore store(host, links, folder / "data");
    BuddyTree tree(store.Tree(), QString::fromStdString((folder / "images/tree").string()));
    Mirror mirror(tree);
    store.SetTreeObserver(&mirror);
    for (auto _ : state) {
        state.PauseTiming();
        store.ResetTree();
        PlaceGroups(store);
        state.ResumeTiming();
        PlaceContacts(store);
    }
    if (tree.MirroredCount() != store.Tree().Size())
        state.SkipWithError("the mirror lost nodes");
    state.SetItemsProcessed(state.iterations() * kContacts);
    store.SetTreeObserver(nullptr);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_StoreIntoTreeMirror)->Unit(benchmark::kMillisecond);

void BM_StoreIntoMainWindow(benchmark::State& state) {
    const std::filesystem::path folder = TempFolder("window");
    std::filesystem::create_directories(folder);
    QtDispatcher dispatcher;
    CSettingsStore settings(folder / "corvid.conf", "1");
    AppContext app{dispatcher, settings, AppPaths{folder, folder, folder}, CTextTable(), ""};
    CBuddyListDlg window(app);
    CContactStore& store = window.Messenger().Store();
    for (auto _ : state) {
        state.PauseTiming();
        store.ResetTree();
        PlaceGroups(store);
        state.ResumeTiming();
        PlaceContacts(store);
    }
    if (window.Tree().MirroredCount() != store.Tree().Size())
        state.SkipWithError("the mirror lost nodes");
    state.SetItemsProcessed(state.iterations() * kContacts);
    store.ResetTree();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_StoreIntoMainWindow)->Unit(benchmark::kMillisecond);

QMenu* MenuTitled(CBuddyListDlg& window, int slot) {
    const QString title = QString::fromStdString(window.Ui().Texts().Text(slot));
    for (QMenu* menu : window.findChildren<QMenu*>())
        if (menu->title() == title)
            return menu;
    return nullptr;
}

void BM_OpenContactSubmenusAfterAChange(benchmark::State& state) {
    const std::filesystem::path folder = TempFolder("submenus");
    std::filesystem::create_directories(folder);
    QtDispatcher dispatcher;
    CSettingsStore settings(folder / "corvid.conf", "1");
    AppContext app{dispatcher, settings, AppPaths{folder, folder, folder}, CTextTable(), ""};
    CBuddyListDlg window(app);
    CContactStore& store = window.Messenger().Store();
    PlaceGroups(store);
    PlaceContacts(store);
    QMenu* send = MenuTitled(window, 47);
    QMenu* block = MenuTitled(window, 54);
    bool online = false;
    for (auto _ : state) {
        // One contact comes or goes: both submenus are made again on their next opening.
        state.PauseTiming();
        store.AddOrUpdateContact(ServiceKind::Home,
                                 online ? StatusCode::Online : StatusCode::Offline, !online,
                                 Name(1), "info");
        online = !online;
        state.ResumeTiming();
        emit send->aboutToShow();
        emit block->aboutToShow();
    }
    state.counters["entries"] =
        static_cast<double>(send->actions().size() + block->actions().size());
    store.ResetTree();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_OpenContactSubmenusAfterAChange)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace corvid
