// How long the contact store takes to place 5,000 contacts (mixed services and statuses, 10
// groups) and to remove them again.
#include "contacts/CContactStore.h"
#include "core/ItemKey.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

namespace corvid {
namespace {

constexpr int kContacts = 5000;
constexpr int kGroups = 10;

class QuietHost : public StoreHost {
  public:
    void ShowMessage(const std::string&, const std::string&, MessageKind) override {}
};

struct Contact {
    ServiceKind service;
    StatusCode status;
    std::string name;
    std::string info;
    std::string key;
};

std::vector<Contact> MakeContacts() {
    const ServiceKind services[] = {ServiceKind::Home, ServiceKind::Msn, ServiceKind::Aim};
    std::vector<Contact> contacts;
    for (int i = 0; i < kContacts; ++i) {
        Contact c;
        c.service = services[i % 3];
        c.status = static_cast<StatusCode>(i % 7); // 0 offline, 1 online, 2-6 away-like
        c.name = "Contact " + std::to_string((i * 7919) % kContacts);
        c.info = c.service == ServiceKind::Msn ? "user" + std::to_string(i) + "@hotmail.com"
                                               : std::string("info");
        c.key = MakeItemKey(c.service, c.service == ServiceKind::Msn ? c.info : c.name);
        contacts.push_back(std::move(c));
    }
    return contacts;
}

// A store with its groups and memberships set, but no contacts yet.
void Prepare(CContactStore& store, const std::vector<Contact>& contacts) {
    store.ResetTree();
    for (int g = 0; g < kGroups; ++g)
        store.PlaceItem(ServiceKind::Group, StatusCode::Group, false, "Group " + std::to_string(g),
                        "");
    for (std::size_t i = 0; i < contacts.size(); ++i)
        store.SetGroupOf(contacts[i].key, "Group " + std::to_string(i % kGroups));
}

void PlaceAll(CContactStore& store, const std::vector<Contact>& contacts) {
    for (const Contact& c : contacts)
        benchmark::DoNotOptimize(store.PlaceItem(c.service, c.status, false, c.name, c.info));
}

void BM_PlaceContacts(benchmark::State& state) {
    QuietHost host;
    ServiceLinks links;
    CContactStore store(host, links, std::filesystem::temp_directory_path());
    const std::vector<Contact> contacts = MakeContacts();
    for (auto _ : state) {
        state.PauseTiming();
        Prepare(store, contacts);
        state.ResumeTiming();
        PlaceAll(store, contacts);
    }
    state.SetItemsProcessed(state.iterations() * kContacts);
}
BENCHMARK(BM_PlaceContacts)->Unit(benchmark::kMillisecond);

void BM_RemoveContacts(benchmark::State& state) {
    QuietHost host;
    ServiceLinks links;
    CContactStore store(host, links, std::filesystem::temp_directory_path());
    const std::vector<Contact> contacts = MakeContacts();
    for (auto _ : state) {
        state.PauseTiming();
        Prepare(store, contacts);
        PlaceAll(store, contacts);
        state.ResumeTiming();
        for (const Contact& c : contacts)
            store.RemoveItem(c.key);
    }
    state.SetItemsProcessed(state.iterations() * kContacts);
}
BENCHMARK(BM_RemoveContacts)->Unit(benchmark::kMillisecond);

// Everyone going offline and coming back: the rows move between their groups and "Offline".
void BM_StatusFlipContacts(benchmark::State& state) {
    QuietHost host;
    ServiceLinks links;
    CContactStore store(host, links, std::filesystem::temp_directory_path());
    const std::vector<Contact> contacts = MakeContacts();
    Prepare(store, contacts);
    PlaceAll(store, contacts);
    for (auto _ : state) {
        for (const Contact& c : contacts)
            store.UpdateContact(c.key, StatusCode::Offline, false);
        for (const Contact& c : contacts)
            store.UpdateContact(c.key, StatusCode::Online, false);
    }
    state.SetItemsProcessed(state.iterations() * kContacts * 2);
}
BENCHMARK(BM_StatusFlipContacts)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace corvid
