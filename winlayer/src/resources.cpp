// The program's resource tables: the file that winlayer_rc generates from the resource script
// registers them at start-up, and LoadMenuA, LoadIconA and DialogBoxParamA find resources here
// by the names that the Win32 calls take.
#include <winlayer/resources.h>

#include <strings.h>

#include <cstdlib>
#include <mutex>
#include <vector>

namespace winlayer::res {

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<const ResourceTable*> tables;
};

// Tables are registered from static initialisers, so the registry must exist before them.
Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

// A resource name as Win32 calls take it: MAKEINTRESOURCE(n), "#n" or a name.
struct WantedName {
    bool valid = false;
    const char* name = nullptr;  // null for a number
    int id = 0;
};

WantedName ParseWanted(LPCSTR name) {
    WantedName wanted;
    if (name == nullptr) {
        return wanted;
    }
    if (IS_INTRESOURCE(name)) {
        wanted.id = LOWORD(name);
        wanted.valid = wanted.id != 0;
        return wanted;
    }
    if (name[0] == '#') {
        char* end = nullptr;
        long id = std::strtol(name + 1, &end, 10);
        wanted.id = static_cast<int>(id);
        wanted.valid = name[1] >= '0' && name[1] <= '9' && *end == '\0' && id > 0 && id <= 0xFFFF;
        return wanted;
    }
    wanted.name = name;
    wanted.valid = true;
    return wanted;
}

bool Matches(const ResourceName& have, const WantedName& wanted) {
    if (wanted.name == nullptr) {
        return have.name == nullptr && have.id == wanted.id;
    }
    // Resource names are not case-sensitive.
    return have.name != nullptr && strcasecmp(have.name, wanted.name) == 0;
}

template <typename Template>
const Template* Find(LPCSTR name, const Template* ResourceTable::*list, int ResourceTable::*count) {
    WantedName wanted = ParseWanted(name);
    if (!wanted.valid) {
        return nullptr;
    }
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    // The last table registered wins.
    for (auto table = registry.tables.rbegin(); table != registry.tables.rend(); ++table) {
        const Template* entries = (*table)->*list;
        for (int i = 0; i < (*table)->*count; ++i) {
            if (Matches(entries[i].name, wanted)) {
                return &entries[i];
            }
        }
    }
    return nullptr;
}

}  // namespace

void RegisterResources(const ResourceTable* table) {
    if (table == nullptr) {
        return;
    }
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.tables.push_back(table);
}

const MenuTemplate* FindMenu(LPCSTR name) {
    return Find(name, &ResourceTable::menus, &ResourceTable::menuCount);
}

const DialogTemplate* FindDialog(LPCSTR name) {
    return Find(name, &ResourceTable::dialogs, &ResourceTable::dialogCount);
}

const IconTemplate* FindIcon(LPCSTR name) {
    return Find(name, &ResourceTable::icons, &ResourceTable::iconCount);
}

std::vector<const DialogTemplate*> AllDialogs() {
    std::vector<const DialogTemplate*> found;
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto shadowed = [&found](const ResourceName& name) {
        WantedName wanted{true, name.name, name.id};
        for (const DialogTemplate* earlier : found) {
            if (Matches(earlier->name, wanted))
                return true;
        }
        return false;
    };
    // The last table registered wins, as in Find.
    for (auto table = registry.tables.rbegin(); table != registry.tables.rend(); ++table) {
        for (int i = 0; i < (*table)->dialogCount; ++i) {
            const DialogTemplate& dialog = (*table)->dialogs[i];
            if (!shadowed(dialog.name))
                found.push_back(&dialog);
        }
    }
    return found;
}

}  // namespace winlayer::res
