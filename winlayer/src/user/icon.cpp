// LoadIconA, LoadCursorA, CopyIcon and DestroyIcon. A handle is a pointer to an Icon that this
// file owns. Loaded icons and cursors are shared: loading the same one again gives the same
// handle, as on Windows, and they stay valid until the process ends.
#include "user/icon.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace winlayer {

namespace {

// Numbers of the system's icons (IDI_APPLICATION ... IDI_SHIELD) and cursors (IDC_*).
constexpr int kSystemIcons[] = {32512, 32513, 32514, 32515, 32516, 32517, 32518};
constexpr int kSystemCursors[] = {32512, 32513, 32514, 32515, 32516, 32640, 32641, 32642,
                                  32643, 32644, 32645, 32646, 32648, 32649, 32650, 32651};

struct IconStore {
    std::mutex mutex;
    std::set<const Icon*> live;
    std::map<int, std::unique_ptr<Icon>> systemIcons;
    std::map<int, std::unique_ptr<Icon>> systemCursors;
    std::map<const res::IconTemplate*, std::unique_ptr<Icon>> resourceIcons;
    std::map<const Icon*, std::unique_ptr<Icon>> copies;
};

IconStore& Store() {
    static IconStore store;
    return store;
}

template <size_t N>
bool IsOneOf(const int (&numbers)[N], LPCSTR name) {
    if (name == nullptr || !IS_INTRESOURCE(name)) {
        return false;
    }
    for (int number : numbers) {
        if (number == LOWORD(name)) {
            return true;
        }
    }
    return false;
}

// The shared icon under `key`, made on first use. The store's lock is held.
template <typename Key>
HICON Shared(IconStore& store, std::map<Key, std::unique_ptr<Icon>>& map, const Key& key,
             const Icon& prototype) {
    std::unique_ptr<Icon>& slot = map[key];
    if (!slot) {
        slot = std::make_unique<Icon>(prototype);
        store.live.insert(slot.get());
    }
    return reinterpret_cast<HICON>(slot.get());
}

}  // namespace

const Icon* IconFromHandle(HICON handle) {
    IconStore& store = Store();
    std::lock_guard<std::mutex> lock(store.mutex);
    auto found = store.live.find(reinterpret_cast<const Icon*>(handle));
    return found == store.live.end() ? nullptr : *found;
}

}  // namespace winlayer

using winlayer::Icon;
using winlayer::IconStore;

HICON WINAPI LoadIconA(HINSTANCE hInstance, LPCSTR lpIconName) {
    IconStore& store = winlayer::Store();
    Icon prototype;
    if (hInstance == nullptr) {
        // No module: the system's icons.
        if (!winlayer::IsOneOf(winlayer::kSystemIcons, lpIconName)) {
            return nullptr;
        }
        prototype.kind = Icon::Kind::SystemIcon;
        prototype.systemId = LOWORD(lpIconName);
        std::lock_guard<std::mutex> lock(store.mutex);
        return winlayer::Shared(store, store.systemIcons, prototype.systemId, prototype);
    }
    const winlayer::res::IconTemplate* resource = winlayer::res::FindIcon(lpIconName);
    if (resource == nullptr) {
        return nullptr;
    }
    prototype.kind = Icon::Kind::Resource;
    prototype.resource = resource;
    prototype.width = resource->width;
    prototype.height = resource->height;
    std::lock_guard<std::mutex> lock(store.mutex);
    return winlayer::Shared(store, store.resourceIcons, resource, prototype);
}

HCURSOR WINAPI LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName) {
    // The program has no cursor resources of its own: only the system's cursors exist.
    if (hInstance != nullptr || !winlayer::IsOneOf(winlayer::kSystemCursors, lpCursorName)) {
        return nullptr;
    }
    Icon prototype;
    prototype.kind = Icon::Kind::SystemCursor;
    prototype.systemId = LOWORD(lpCursorName);
    IconStore& store = winlayer::Store();
    std::lock_guard<std::mutex> lock(store.mutex);
    return winlayer::Shared(store, store.systemCursors, prototype.systemId, prototype);
}

HICON WINAPI CopyIcon(HICON hIcon) {
    IconStore& store = winlayer::Store();
    std::lock_guard<std::mutex> lock(store.mutex);
    auto found = store.live.find(reinterpret_cast<const Icon*>(hIcon));
    if (found == store.live.end()) {
        return nullptr;
    }
    auto copy = std::make_unique<Icon>(**found);
    copy->shared = false;
    Icon* raw = copy.get();
    store.live.insert(raw);
    store.copies[raw] = std::move(copy);
    return reinterpret_cast<HICON>(raw);
}

BOOL WINAPI DestroyIcon(HICON hIcon) {
    IconStore& store = winlayer::Store();
    std::lock_guard<std::mutex> lock(store.mutex);
    const Icon* icon = reinterpret_cast<const Icon*>(hIcon);
    if (store.live.count(icon) == 0) {
        return FALSE;
    }
    // Destroying a shared icon is a caller's mistake on Windows; here it leaves the icon
    // alone, so that every other holder of the handle keeps a valid one.
    if (icon->shared) {
        return TRUE;
    }
    store.live.erase(icon);
    store.copies.erase(icon);
    return TRUE;
}
