// Window classes and windows: registration, creation and destruction, the window's data
// (styles, text, ids, extra bytes, subclassing) and the dialog-item helpers that are plain window
// calls. Handles come from a counter and are never reused, so a stale handle is always
// recognised.
#include <windows.h>

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "kernel/faults_internal.h"
#include "user/controls.h"
#include "user/focus.h"
#include "user/frame.h"
#include "user/input.h"
#include "user/menu.h"
#include "user/queue_internal.h"
#include "user/window_internal.h"

namespace winlayer {

// Holds the tables of window classes and windows in one shared state, and carries out the Win32
// calls that register, create, look up, change and destroy them. Helpers named Locked, and the
// OrFail look-ups, rely on the caller holding the state's lock; the exported calls take it.
// Creation links a complete record under the lock and then sends the creation messages with the
// lock released; destruction sends its messages first and unlinks afterwards. A window procedure
// may destroy windows, so code that resumes after a message looks its window up again by handle.
// The z-order list runs from bottom to top.
State& St() {
    // Allocated once and never deleted, so no static destructor takes the lock or the tables away
    // from threads that still run while the process exits.
    static State* state = new State;
    return *state;
}

// A fixed value that is compared directly, before any look-up in the window table: GetWindow
// answers for it specially and CreateWindowExA accepts it in place of an owner.
HWND DesktopHandle() {
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x10010));
}

// The raw pointer is good only while the lock stays held, because unlinking a window drops the
// table's reference and may free the record. Unknown and null handles alike give null unless the
// table has an entry for them.
Window* FindWindowLocked(HWND hwnd) {
    auto& windows = St().windows;
    auto it = windows.find(reinterpret_cast<uintptr_t>(hwnd));
    return it == windows.end() ? nullptr : it->second.get();
}

// The shared reference keeps the record's memory alive after the lock is released, but not its
// place in the table: the window may be unlinked meanwhile.
std::shared_ptr<Window> WindowRefLocked(HWND hwnd) {
    auto& windows = St().windows;
    auto it = windows.find(reinterpret_cast<uintptr_t>(hwnd));
    return it == windows.end() ? nullptr : it->second;
}

// For calls that must report a bad handle; plain FindWindowLocked leaves the last error alone.
Window* WindowOrFail(HWND hwnd) {
    Window* w = FindWindowLocked(hwnd);
    if (w == nullptr)
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return w;
}

std::shared_ptr<Window> WindowRefOrFail(HWND hwnd) {
    auto w = WindowRefLocked(hwnd);
    if (!w)
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return w;
}

// Climbs parent links until it meets a window that is not a child. Null gives null, and a child
// whose parent is no longer in the table is returned itself.
Window* TopLevelOfLocked(Window* w) {
    while (w != nullptr && w->IsChild()) {
        Window* parent = FindWindowLocked(w->parent);
        if (parent == nullptr)
            break;
        w = parent;
    }
    return w;
}

// A child is visible only if it and each parent up to the top-level window have WS_VISIBLE. Owners
// are not consulted, and a chain broken by a missing parent counts as hidden.
bool IsVisibleLocked(const Window* w) {
    while (w != nullptr) {
        if (!(w->style & WS_VISIBLE))
            return false;
        if (!w->IsChild())
            return true;
        w = FindWindowLocked(w->parent);
    }
    return false;
}

// Walks the same chain as IsVisibleLocked: one disabled ancestor disables everything below it, and
// a broken chain counts as disabled.
bool IsEnabledChainLocked(const Window* w) {
    while (w != nullptr) {
        if (w->style & WS_DISABLED)
            return false;
        if (!w->IsChild())
            return true;
        w = FindWindowLocked(w->parent);
    }
    return false;
}

// A window is not its own descendant, so callers that mean "this window or anything inside it"
// compare the handles as well. Ownership between top-level windows does not count.
bool IsDescendantLocked(HWND ancestor, HWND hwnd) {
    Window* w = FindWindowLocked(hwnd);
    while (w != nullptr && w->IsChild()) {
        if (w->parent == ancestor)
            return true;
        w = FindWindowLocked(w->parent);
    }
    return false;
}

namespace {

// Set only on the thread inside the one-time registration. RegisterClassA reads it to mark the
// classes as system ones and to avoid entering the same call_once again from within itself, while
// other threads see false and wait there.
thread_local bool t_registeringSystemClasses = false;
std::once_flag g_systemClassesOnce;

bool SameName(const std::string& a, const char* b) {
    return strcasecmp(a.c_str(), b) == 0;
}

// The name may be an atom in the pointer's low word, as MAKEINTATOM makes it, or a string compared
// without regard to case. Null is turned away first, since IS_INTRESOURCE would take it for atom
// 0.
std::shared_ptr<WindowClass> FindClassLocked(LPCSTR name) {
    if (name == nullptr)
        return nullptr;
    for (auto& cls : St().classes) {
        if (IS_INTRESOURCE(name) ? cls->atom == static_cast<ATOM>(reinterpret_cast<uintptr_t>(name))
                                 : SameName(cls->name, name)) {
            return cls;
        }
    }
    return nullptr;
}

// Keeps the order of the remaining handles, which matters for both z-order and child order; a
// handle not in the list changes nothing.
void EraseHandle(std::vector<HWND>& list, HWND hwnd) {
    list.erase(std::remove(list.begin(), list.end(), hwnd), list.end());
}

// The menu window class counts as topmost whatever its extended style says.
bool IsTopMost(const Window* w) {
    return (w->exStyle & WS_EX_TOPMOST) || (w->cls && w->cls->name == "#32768");
}

// Removes the window's own bookkeeping; its children must already be gone.
void UnlinkLocked(Window* w) {
    // The handle is copied out because it is still needed for clearing references while the record
    // itself may be freed by the erase from the table.
    State& s = St();
    HWND hwnd = w->handle;
    NoteShapeChangeLocked();
    if (w->IsChild()) {
        if (Window* parent = FindWindowLocked(w->parent))
            EraseHandle(parent->children, hwnd);
    } else {
        EraseHandle(s.zorder, hwnd);
    }
    if (s.focus == hwnd)
        s.focus = nullptr;
    if (s.active == hwnd)
        s.active = nullptr;
    if (s.capture == hwnd)
        s.capture = nullptr;
    if (s.caret.owner == hwnd)
        s.caret = Caret{};
    // Sends still waiting for this window return 0; its posted messages are dropped.
    if (auto thread = ThreadRefLocked(w->thread)) {
        auto& sent = thread->sent;
        for (auto it = sent.begin(); it != sent.end();) {
            // Entries that carry a task stay queued even when they name this window; only plain
            // messages are cancelled. The result and the done mark are stored before the sender is
            // woken, so it finds its answer ready.
            if ((*it)->hwnd == hwnd && !(*it)->task) {
                (*it)->done = true;
                (*it)->result = 0;
                if ((*it)->sender)
                    (*it)->sender->wake.notify_all();
                it = sent.erase(it);
            } else {
                ++it;
            }
        }
        auto& posted = thread->posted;
        posted.erase(std::remove_if(posted.begin(), posted.end(),
                                    [&](const PostedMessage& m) { return m.msg.hwnd == hwnd; }),
                     posted.end());
    }
    // This may drop the last reference to the record, so `w` must not be used after it.
    s.windows.erase(reinterpret_cast<uintptr_t>(hwnd));
    BumpActivityLocked();
}

}  // namespace

// Removes a window without sending it any message: first its children, then the windows it owns,
// then itself. The handle lists are copied because each recursive call edits the originals.
void ForgetWindowLocked(HWND hwnd) {
    Window* w = FindWindowLocked(hwnd);
    if (w == nullptr)
        return;
    std::vector<HWND> children = w->children;
    for (HWND child : children)
        ForgetWindowLocked(child);
    if (!w->IsChild()) {
        // Owned windows go with their owner.
        std::vector<HWND> owned;
        for (HWND top : St().zorder) {
            Window* o = FindWindowLocked(top);
            if (o != nullptr && o->owner == hwnd)
                owned.push_back(top);
        }
        for (HWND o : owned)
            ForgetWindowLocked(o);
    }
    // Looked up again because the recursive calls changed the table that the earlier pointer came
    // from.
    if ((w = FindWindowLocked(hwnd)) != nullptr)
        UnlinkLocked(w);
    MarkScreenDirty();
}

// Example, bottom to top: with A, C, B, T where A owns C and T is topmost, raising A takes out A
// and C, leaving B, T, then puts each just below T: B, A, C, T. Children have no place in this
// list and are ignored.
void RaiseLocked(HWND hwnd) {
    State& s = St();
    Window* w = FindWindowLocked(hwnd);
    if (w == nullptr || w->IsChild())
        return;
    // The window goes to the top of its band (topmost windows stay above the others), and the
    // windows it owns come along above it.
    std::vector<HWND> moving{hwnd};
    // The list grows while it is walked, so windows owned by owned windows are found too. The
    // check for handles already present avoids duplicates and stops a circle of owners from
    // looping forever.
    for (size_t i = 0; i < moving.size(); ++i) {
        for (HWND top : s.zorder) {
            Window* o = FindWindowLocked(top);
            if (o != nullptr && o->owner == moving[i] &&
                std::find(moving.begin(), moving.end(), top) == moving.end()) {
                moving.push_back(top);
            }
        }
    }
    // Keep the owned windows in their present relative order.
    std::vector<HWND> ordered;
    for (HWND top : s.zorder) {
        if (top != hwnd && std::find(moving.begin(), moving.end(), top) != moving.end()) {
            ordered.push_back(top);
        }
    }
    // Inserted first, the window ends up below those it owns within the same band, since each
    // later insertion goes above the earlier ones.
    ordered.insert(ordered.begin(), hwnd);
    for (HWND m : ordered)
        EraseHandle(s.zorder, m);
    // A topmost window goes to the very end; any other goes just before the first topmost one, or
    // to the end when there is none. All moving handles were removed beforehand, so they do not
    // disturb the search.
    for (HWND m : ordered) {
        Window* mw = FindWindowLocked(m);
        auto pos = s.zorder.end();
        if (mw != nullptr && !IsTopMost(mw)) {
            pos = std::find_if(s.zorder.begin(), s.zorder.end(), [](HWND h) {
                Window* o = FindWindowLocked(h);
                return o != nullptr && IsTopMost(o);
            });
        }
        s.zorder.insert(pos, m);
    }
    MarkScreenDirty();
}

// Call it without holding the state's lock, because each registration takes that lock. A nested
// call on the registering thread returns at once; the first call on any other thread waits until
// the classes are complete.
void EnsureSystemClasses() {
    if (t_registeringSystemClasses)
        return;
    std::call_once(g_systemClassesOnce, [] {
        t_registeringSystemClasses = true;
        RegisterSystemClasses();
        t_registeringSystemClasses = false;
    });
}

// Windows vanish without WM_DESTROY or any other message, and senders still waiting on a thread's
// queue are released with result 0.
void ResetWindowsForTest() {
    State& s = St();
    Lock lk(s.lock);
    std::vector<HWND> tops = s.zorder;
    for (HWND top : tops)
        ForgetWindowLocked(top);
    s.windows.clear();
    s.zorder.clear();
    NoteShapeChangeLocked();
    // System classes must survive, because call_once will not register them a second time.
    s.classes.erase(
        std::remove_if(s.classes.begin(), s.classes.end(),
                       [](const std::shared_ptr<WindowClass>& c) { return !c->system; }),
        s.classes.end());
    s.active = s.focus = s.capture = nullptr;
    s.caret = Caret{};
    for (auto it = s.threads.begin(); it != s.threads.end();) {
        ThreadRecord& t = *it->second;
        for (auto& item : t.sent) {
            item->done = true;
            item->result = 0;
            if (item->sender)
                item->sender->wake.notify_all();
        }
        t.sent.clear();
        t.posted.clear();
        t.quit = false;
        t.quitCode = 0;
        t.wake.notify_all();
        // Records of threads that are not waiting in the layer are forgotten; a thread blocked
        // in a wait keeps its record until it wakes and returns.
        if (!t.known && t.waiting == ThreadRecord::Waiting::No && it->first != CurrentThreadId()) {
            // The calling thread's own record and those of registered threads also stay; erase
            // returns the next iterator, so the loop does not step past an entry.
            it = s.threads.erase(it);
        } else {
            ++it;
        }
    }
    BumpActivityLocked();
    MarkScreenDirty();
}

// An unknown class name is ignored without an error, so the class must be registered before this
// is called.
void SetAnyThreadMessages(const char* className, const AnyThreadMessages& messages) {
    State& s = St();
    Lock lk(s.lock);
    if (auto cls = FindClassLocked(className))
        cls->anyThread = messages;
}

// The facts are reset before the look-up, so a false return leaves defaults in them. The shape
// counter is filled in even then, read under the same lock as the facts.
bool ReadWindowFacts(HWND hwnd, WindowFacts* facts, uint64_t* shapeChanges) {
    State& s = St();
    Lock lk(s.lock);
    Window* w = FindWindowLocked(hwnd);
    *facts = WindowFacts{};
    if (shapeChanges != nullptr)
        *shapeChanges = g_shapeChanges.load(std::memory_order_relaxed);
    if (w == nullptr)
        return false;
    facts->style = w->style;
    Insets in = NonClientInsets(*w);
    // A window 10 cells wide with insets of 1 on each side has 8 client columns; one narrower than
    // its insets gets 0, not a negative size.
    facts->cols = std::max<int>(0, w->rect.right - w->rect.left - in.left - in.right);
    facts->rows = std::max<int>(0, w->rect.bottom - w->rect.top - in.top - in.bottom);
    facts->invalid = w->invalid;
    facts->update = w->update;
    facts->redrawOff = w->redrawOff;
    return true;
}

// The returned reference keeps the state alive for the caller even if another thread replaces it
// or the window goes right afterwards.
std::shared_ptr<void> WindowClassState(HWND hwnd) {
    State& s = St();
    Lock lk(s.lock);
    Window* w = FindWindowLocked(hwnd);
    return w != nullptr ? w->classState : nullptr;
}

void SetWindowClassState(HWND hwnd, std::shared_ptr<void> state) {
    State& s = St();
    Lock lk(s.lock);
    if (Window* w = FindWindowLocked(hwnd)) {
        // Swapped, not assigned: an assignment could run the previous state's destructor here,
        // with the lock held.
        w->classState.swap(state);
        NoteShapeChangeLocked();
    }
    lk.unlock();  // the previous state may go with `state`: not under the lock
}

}  // namespace winlayer

using namespace winlayer;

// ---- Classes --------------------------------------------------------------------------------

extern "C" ATOM WINAPI RegisterClassA(const WNDCLASSA* lpWndClass) {
    // System registrations skip the fault check below, so they cannot use up a fault meant for the
    // program's own class. A program's registration first makes sure the standard classes exist,
    // so a class called "static" is refused as a duplicate of "STATIC".
    bool system = t_registeringSystemClasses;
    if (!system) {
        EnsureSystemClasses();
        if (ConsumeFault(Fault::RegisterClass)) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
    }
    // The name must be a real string; an atom is accepted for looking a class up, not for
    // registering one.
    if (lpWndClass == nullptr || lpWndClass->lpszClassName == nullptr ||
        IS_INTRESOURCE(lpWndClass->lpszClassName) || lpWndClass->lpfnWndProc == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    State& s = St();
    Lock lk(s.lock);
    if (FindClassLocked(lpWndClass->lpszClassName)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    auto cls = std::make_shared<WindowClass>();
    // The strings are copied and the pointers in `info` redirected to the copies, so the caller's
    // buffers may go after the call. The record lives behind a shared pointer and does not move,
    // which keeps these pointers valid for GetClassInfoA. A menu given by resource number needs no
    // copy.
    cls->name = lpWndClass->lpszClassName;
    cls->info = *lpWndClass;
    cls->info.lpszClassName = cls->name.c_str();
    if (lpWndClass->lpszMenuName != nullptr && !IS_INTRESOURCE(lpWndClass->lpszMenuName)) {
        cls->menuName = lpWndClass->lpszMenuName;
        cls->info.lpszMenuName = cls->menuName.c_str();
    }
    // Window creation casts this count to size_t, where -1 would become an enormous allocation;
    // negative counts therefore become 0.
    cls->info.cbWndExtra = std::max(0, lpWndClass->cbWndExtra);
    cls->atom = s.nextAtom++;
    cls->system = system;
    s.classes.push_back(cls);
    return cls->atom;
}

// Refused while any window in the table uses the class, including one whose destruction has begun
// but which is not yet unlinked. The instance argument plays no part in the search.
extern "C" BOOL WINAPI UnregisterClassA(LPCSTR lpClassName, HINSTANCE) {
    State& s = St();
    Lock lk(s.lock);
    auto cls = FindClassLocked(lpClassName);
    if (!cls) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    for (auto& [handle, w] : s.windows) {
        if (w->cls == cls) {
            SetLastError(ERROR_CLASS_HAS_WINDOWS);
            return FALSE;
        }
    }
    s.classes.erase(std::find(s.classes.begin(), s.classes.end(), cls));
    return TRUE;
}

// Standard classes can be queried before the first window exists. With a null structure the call
// only tests whether the class exists; otherwise the strings in the filled structure still belong
// to the class record.
extern "C" BOOL WINAPI GetClassInfoA(HINSTANCE, LPCSTR lpClassName, LPWNDCLASSA lpWndClass) {
    EnsureSystemClasses();
    State& s = St();
    Lock lk(s.lock);
    auto cls = FindClassLocked(lpClassName);
    if (!cls) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return FALSE;
    }
    if (lpWndClass != nullptr)
        *lpWndClass = cls->info;
    return TRUE;
}

extern "C" int WINAPI GetClassNameA(HWND hWnd, LPSTR lpClassName, int nMaxCount) {
    State& s = St();
    Lock lk(s.lock);
    Window* w = WindowOrFail(hWnd);
    if (w == nullptr || lpClassName == nullptr || nMaxCount <= 0)
        return 0;
    // Room is kept for the terminator: "STATIC" with a buffer of 4 gives "STA" and returns 3.
    size_t n = std::min(w->cls->name.size(), static_cast<size_t>(nMaxCount - 1));
    std::memcpy(lpClassName, w->cls->name.data(), n);
    lpClassName[n] = '\0';
    return static_cast<int>(n);
}

// Searches top-level windows only, skipping any whose destruction has begun. A null class or title
// matches anything; a title must match exactly, including case.
extern "C" HWND WINAPI FindWindowA(LPCSTR lpClassName, LPCSTR lpWindowName) {
    State& s = St();
    Lock lk(s.lock);
    // Top to bottom, as Windows searches; class names compare without regard to case.
    for (auto it = s.zorder.rbegin(); it != s.zorder.rend(); ++it) {
        Window* w = FindWindowLocked(*it);
        if (w == nullptr || w->destroying)
            continue;
        if (lpClassName != nullptr && strcasecmp(w->cls->name.c_str(), lpClassName) != 0)
            continue;
        if (lpWindowName != nullptr && w->text != lpWindowName)
            continue;
        return *it;
    }
    return nullptr;
}

// ---- Creation and destruction -------------------------------------------------------------

extern "C" HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName,
                                       DWORD dwStyle, int X, int Y, int nWidth, int nHeight,
                                       HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                                       LPVOID lpParam) {
    // Runs before the lock is taken, since the registrations it may trigger take the lock
    // themselves.
    EnsureSystemClasses();
    State& s = St();
    HWND hwnd;
    HMENU classMenuToLoad = nullptr;
    std::string classMenuName;
    LPCSTR classMenuId = nullptr;
    bool wantsClassMenu = false;
    {
        Lock lk(s.lock);
        auto cls = FindClassLocked(lpClassName);
        if (!cls) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        Window* parent = nullptr;
        // A child needs a live parent. For any other window the same argument names an owner,
        // which may be null or the desktop; any other unknown handle is an error.
        if (dwStyle & WS_CHILD) {
            parent = WindowOrFail(hWndParent);
            if (parent == nullptr)
                return nullptr;
        } else if (hWndParent != nullptr && hWndParent != DesktopHandle() &&
                   FindWindowLocked(hWndParent) == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        auto w = std::make_shared<Window>();
        hwnd = reinterpret_cast<HWND>(s.nextHandle);
        s.nextHandle += 4;
        w->handle = hwnd;
        w->thread = CurrentThreadId();
        // Called only for its effect: the thread gets its record before other threads can find the
        // window and send to it.
        SelfLocked();
        w->cls = cls;
        w->proc = cls->info.lpfnWndProc;
        w->style = dwStyle & ~WS_VISIBLE;  // shown below, once created
        w->exStyle = dwExStyle;
        w->text = lpWindowName != nullptr ? lpWindowName : "";
        w->instance = hInstance;
        w->extra.assign(static_cast<size_t>(cls->info.cbWndExtra), 0);
        if (parent != nullptr) {
            w->parent = parent->handle;
            // For a child the menu argument is its control id; for a top-level window it is a real
            // menu handle.
            w->id = reinterpret_cast<LONG_PTR>(hMenu);
        } else {
            // An owner is always a top-level window: naming a child here makes the window at the
            // top of that child's chain the owner.
            Window* owner = TopLevelOfLocked(FindWindowLocked(hWndParent));
            w->owner = owner != nullptr ? owner->handle : nullptr;
            w->menu = hMenu;
            // The class menu is only noted here and loaded after the lock is released. A name is
            // copied because the class could be unregistered meanwhile; a resource number, for
            // which menuName is empty, stays in pointer form.
            if (hMenu == nullptr && cls->info.lpszMenuName != nullptr) {
                wantsClassMenu = true;
                classMenuName = cls->menuName;
                classMenuId = cls->menuName.empty() ? cls->info.lpszMenuName : nullptr;
            }
        }
        // A default width or height makes a top-level window cover the whole screen, whatever
        // position was asked for. A child has no such default and gets size 0 in that direction.
        if (parent == nullptr && (nWidth == CW_USEDEFAULT || nHeight == CW_USEDEFAULT)) {
            w->fullScreen = true;
            w->rect = RECT{0, 0, s.cols, s.rows};
        } else {
            // A default X also discards Y: X = CW_USEDEFAULT with Y = 7 places the window at 0, 0.
            int x = X == CW_USEDEFAULT ? 0 : X;
            int y = X == CW_USEDEFAULT ? 0 : Y;
            int cx = nWidth == CW_USEDEFAULT ? 0 : std::max(0, nWidth);
            int cy = nHeight == CW_USEDEFAULT ? 0 : std::max(0, nHeight);
            w->rect = RECT{x, y, x + cx, y + cy};
        }
        w->placed = w->rect;
        w->back.Resize(ClientWidth(*w), ClientHeight(*w));
        // The new window starts with its whole client area due for erasing and painting, so its
        // first showing draws everything.
        w->invalid = true;
        w->eraseDue = true;
        w->update = RECT{0, 0, ClientWidth(*w), ClientHeight(*w)};
        s.windows[reinterpret_cast<uintptr_t>(hwnd)] = w;
        if (parent != nullptr) {
            parent->children.push_back(hwnd);
        } else {
            // Appending alone would put it above topmost windows; raising it moves it to the top
            // of its own band.
            s.zorder.push_back(hwnd);
            RaiseLocked(hwnd);
        }
        BumpActivityLocked();
    }
    if (wantsClassMenu) {
        classMenuToLoad =
            LoadMenuA(hInstance, classMenuId != nullptr ? classMenuId : classMenuName.c_str());
        Lock lk(s.lock);
        // The window was already in the table while the menu was loading, so its existence is
        // checked again before the menu is stored.
        if (Window* w = FindWindowLocked(hwnd))
            w->menu = classMenuToLoad;
    }
    RefreshMenuBar(hwnd);

    // The handlers receive the caller's arguments as given, not the values worked out above: x may
    // still be CW_USEDEFAULT and the style still includes WS_VISIBLE.
    CREATESTRUCTA create{};
    create.lpCreateParams = lpParam;
    create.hInstance = hInstance;
    create.hMenu = hMenu;
    create.hwndParent = hWndParent;
    create.x = X;
    create.y = Y;
    create.cx = nWidth;
    create.cy = nHeight;
    create.style = static_cast<LONG>(dwStyle);
    create.lpszName = lpWindowName;
    create.lpszClass = lpClassName;
    create.dwExStyle = dwExStyle;
    // Zero from WM_NCCREATE or -1 from WM_CREATE refuses the window. After a refused WM_NCCREATE,
    // WM_CREATE is not sent at all, but the half-made window still goes through DestroyWindow and
    // receives its destruction messages.
    if (!SendMessageA(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create)) ||
        SendMessageA(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    // A handler can report success and yet have destroyed the window.
    if (!IsWindow(hwnd))
        return nullptr;
    RECT rect{};
    GetClientRect(hwnd, &rect);
    SendMessageA(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(rect.right, rect.bottom));
    // WM_MOVE carries the client area's origin, in screen cells for a top-level window and in the
    // parent's client cells for a child.
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    if (dwStyle & WS_CHILD)
        ScreenToClient(hWndParent, &origin);
    SendMessageA(hwnd, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
    if (dwStyle & WS_VISIBLE)
        ShowWindow(hwnd, SW_SHOW);
    // The size, move and show handlers may also have ended the window, so a dead handle is never
    // returned.
    return IsWindow(hwnd) ? hwnd : nullptr;
}

// For parent P with child C the order is WM_DESTROY to P, WM_DESTROY to C, WM_NCDESTROY to C, C
// unlinked, WM_NCDESTROY to P, P unlinked. A parent's WM_DESTROY handler can thus still reach its
// children.
static void DestroyTree(HWND hwnd) {
    State& s = St();
    std::vector<HWND> children;
    {
        Lock lk(s.lock);
        Window* w = FindWindowLocked(hwnd);
        if (w == nullptr)
            return;
        children = w->children;
    }
    SendMessageA(hwnd, WM_DESTROY, 0, 0);
    for (HWND child : children)
        DestroyTree(child);
    SendMessageA(hwnd, WM_NCDESTROY, 0, 0);
    HMENU menu = nullptr;
    {
        Lock lk(s.lock);
        if (Window* w = FindWindowLocked(hwnd)) {
            // As on Windows, a top-level window's menu goes with the window.
            if (!w->IsChild()) {
                // Detached under the lock and destroyed after its release, so the window never
                // refers to a destroyed menu.
                menu = w->menu;
                w->menu = nullptr;
            }
            // Children that appeared after the list above was copied, for example from a
            // WM_DESTROY handler, are dropped here without messages.
            for (HWND child : std::vector<HWND>(w->children))
                ForgetWindowLocked(child);
            UnlinkLocked(w);
        }
    }
    if (menu != nullptr)
        DestroyMenu(menu);
    MarkScreenDirty();
}

// Works in a fixed order: owned windows go first, then focus, visibility and capture are given up,
// activation moves on, and only then is the tree destroyed. The lock is released around each step
// that may send messages.
extern "C" BOOL WINAPI DestroyWindow(HWND hWnd) {
    State& s = St();
    std::vector<HWND> owned;
    bool wasActive;
    bool visible;
    {
        Lock lk(s.lock);
        Window* w = WindowOrFail(hWnd);
        if (w == nullptr)
            return FALSE;
        // Only the thread that created a window may destroy it.
        if (w->thread != CurrentThreadId()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        // A handler that calls DestroyWindow again during destruction gets TRUE, and nothing is
        // done twice.
        if (w->destroying)
            return TRUE;
        w->destroying = true;
        NoteShapeChangeLocked();
        if (!w->IsChild()) {
            for (HWND top : s.zorder) {
                Window* o = FindWindowLocked(top);
                if (o != nullptr && o->owner == hWnd)
                    owned.push_back(top);
            }
        }
        wasActive = s.active == hWnd;
        visible = (w->style & WS_VISIBLE) != 0;
    }
    // Each owned window goes through its own full destruction. The call fails for one that belongs
    // to another thread, which is why survivors are given a null owner below.
    for (HWND o : owned)
        DestroyWindow(o);
    HWND focusHeir = nullptr;
    {
        // Read only now, because handlers of the owned windows may have moved the focus.
        Lock lk(s.lock);
        Window* w = FindWindowLocked(hWnd);
        if (w != nullptr && w->IsChild() && s.focus != nullptr &&
            (s.focus == hWnd || IsDescendantLocked(hWnd, s.focus))) {
            focusHeir = w->parent;
        }
    }
    // As when it is hidden, a child holding the focus hands it to its parent.
    if (focusHeir != nullptr)
        SetFocus(focusHeir);
    {
        Lock lk(s.lock);
        // Owned windows of another thread cannot be destroyed from here: they are orphaned.
        for (HWND o : owned) {
            if (Window* ow = FindWindowLocked(o))
                ow->owner = nullptr;
        }
        if (Window* w = FindWindowLocked(hWnd)) {
            // Cleared before activation moves and before WM_DESTROY, so handlers that ask already
            // find the window hidden.
            w->style &= ~WS_VISIBLE;
            NoteShapeChangeLocked();
            // A focus left inside goes when activation moves on (WM_KILLFOCUS included), or
            // with the window itself.
            if (s.capture != nullptr &&
                (s.capture == hWnd || IsDescendantLocked(hWnd, s.capture))) {
                s.capture = nullptr;
            }
        }
        if (visible)
            MarkScreenDirty();
    }
    {
        Lock lk(s.lock);
        // Checked a second time because ending the owned windows or moving the focus may have
        // activated this window meanwhile.
        wasActive = wasActive || s.active == hWnd;
    }
    // Done while the handle is still valid, before the tree is taken apart.
    if (wasActive)
        ActivateOtherWindow(hWnd);
    DestroyTree(hWnd);
    return TRUE;
}

// ---- Window data ------------------------------------------------------------------------------

extern "C" BOOL WINAPI IsWindow(HWND hWnd) {
    State& s = St();
    Lock lk(s.lock);
    return FindWindowLocked(hWnd) != nullptr;
}

extern "C" BOOL WINAPI IsWindowVisible(HWND hWnd) {
    State& s = St();
    Lock lk(s.lock);
    return IsVisibleLocked(FindWindowLocked(hWnd));
}

extern "C" BOOL WINAPI IsWindowEnabled(HWND hWnd) {
    State& s = St();
    Lock lk(s.lock);
    Window* w = FindWindowLocked(hWnd);
    // Looks at the window's own flag only; a control in a disabled dialog still counts as enabled
    // here, unlike in IsEnabledChainLocked.
    return w != nullptr && !(w->style & WS_DISABLED);
}

extern "C" BOOL WINAPI IsChild(HWND hWndParent, HWND hWnd) {
    State& s = St();
    Lock lk(s.lock);
    return IsDescendantLocked(hWndParent, hWnd);
}

extern "C" HWND WINAPI GetParent(HWND hWnd) {
    State& s = St();
    Lock lk(s.lock);
    Window* w = WindowOrFail(hWnd);
    if (w == nullptr)
        return nullptr;
    if (w->IsChild())
        return w->parent;
    // Only a popup reports its owner as parent. An owned window without WS_POPUP gives null here,
    // and its owner can be had through GetWindow with GW_OWNER.
    return (w->style & WS_POPUP) ? w->owner : nullptr;
}

extern "C" HWND WINAPI GetWindow(HWND hWnd, UINT uCmd) {
    State& s = St();
    Lock lk(s.lock);
    if (hWnd == DesktopHandle()) {
        // The desktop's first child is the topmost top-level window; other commands on the desktop
        // give null.
        return uCmd == GW_CHILD && !s.zorder.empty() ? s.zorder.back() : nullptr;
    }
    Window* w = WindowOrFail(hWnd);
    if (w == nullptr)
        return nullptr;
    if (uCmd == GW_OWNER)
        return w->IsChild() ? nullptr : w->owner;
    if (uCmd == GW_CHILD)
        return w->children.empty() ? nullptr : w->children.front();
    // Siblings: children in creation order; top-level windows from the top of the z-order.
    std::vector<HWND> siblings;
    if (w->IsChild()) {
        Window* parent = FindWindowLocked(w->parent);
        if (parent == nullptr)
            return nullptr;
        siblings = parent->children;
    } else {
        // Reversed so that "next" means further down: with A, B, C from bottom to top the siblings
        // read C, B, A, and the window after C is B.
        siblings.assign(s.zorder.rbegin(), s.zorder.rend());
    }
    auto it = std::find(siblings.begin(), siblings.end(), hWnd);
    switch (uCmd) {
        case GW_HWNDFIRST:
            return siblings.front();
        case GW_HWNDLAST:
            return siblings.back();
        case GW_HWNDNEXT:
            return it != siblings.end() && it + 1 != siblings.end() ? *(it + 1) : nullptr;
        case GW_HWNDPREV:
            return it != siblings.end() && it != siblings.begin() ? *(it - 1) : nullptr;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
    }
}

extern "C" DWORD WINAPI GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId) {
    State& s = St();
    Lock lk(s.lock);
    Window* w = WindowOrFail(hWnd);
    if (w == nullptr)
        return 0;
    // All windows in the table belong to this process, so its own id is the answer for each.
    if (lpdwProcessId != nullptr)
        *lpdwProcessId = GetCurrentProcessId();
    return w->thread;
}

// With 8 extra bytes, a 4-byte value fits at offset 4 (4 + 4 = 8), but an 8-byte value there does
// not (12 > 8). Negative offsets fail before the cast, so unknown negative indexes are rejected
// too.
static bool ExtraRange(const Window* w, int offset, size_t size) {
    return offset >= 0 && static_cast<size_t>(offset) + size <= w->extra.size();
}

// Reads (and, with `replace`, writes) one of the window's values; `size` is the width of an
// extra-bytes value. Returns the previous value; 0 with the last error set when there is none.
static LONG_PTR AccessWindowLong(HWND hWnd, int nIndex, size_t size, const LONG_PTR* replace) {
    // Reading the old value and storing the new one happen under one lock, so two threads
    // replacing the same value cannot both receive the same previous one.
    State& s = St();
    Lock lk(s.lock);
    Window* w = WindowOrFail(hWnd);
    if (w == nullptr)
        return 0;
    LONG_PTR old = 0;
    bool styleChanged = false;
    switch (nIndex) {
        case GWL_STYLE:
            old = static_cast<LONG>(w->style);
            if (replace) {
                w->style = static_cast<DWORD>(*replace), styleChanged = true;
                if ((w->style & WS_VISIBLE) && !(old & WS_VISIBLE))
                    NotePaintLocked(w);  // what it or its children need painted is due now
            }
            break;
        case GWL_EXSTYLE:
            old = static_cast<LONG>(w->exStyle);
            if (replace)
                w->exStyle = static_cast<DWORD>(*replace), styleChanged = true;
            break;
        case GWLP_WNDPROC:
            old = reinterpret_cast<LONG_PTR>(w->proc);
            if (replace) {
                w->proc = reinterpret_cast<WNDPROC>(*replace);
                NoteShapeChangeLocked();
            }
            break;
        case GWLP_ID:
            old = w->IsChild() ? w->id : reinterpret_cast<LONG_PTR>(w->menu);
            if (replace) {
                if (w->IsChild()) {
                    w->id = *replace;
                    // Any changed id makes the items remembered by DialogItemLocked invalid on all
                    // threads, since an earlier child may now carry the id looked for.
                    ++s.childIdChanges;
                } else {
                    w->menu = reinterpret_cast<HMENU>(*replace);
                    NoteShapeChangeLocked();
                }
            }
            break;
        case GWLP_USERDATA:
            old = w->userData;
            if (replace)
                w->userData = *replace;
            break;
        case GWLP_HINSTANCE:
            old = reinterpret_cast<LONG_PTR>(w->instance);
            if (replace)
                w->instance = reinterpret_cast<HINSTANCE>(*replace);
            break;
        case GWL_HWNDPARENT:
            old = reinterpret_cast<LONG_PTR>(w->IsChild() ? w->parent : w->owner);
            // For a child the parent is only reported; the replacement value is ignored.
            if (replace && !w->IsChild())
                w->owner = reinterpret_cast<HWND>(*replace);
            break;
        default:
            if (!ExtraRange(w, nIndex, size)) {
                SetLastError(ERROR_INVALID_INDEX);
                return 0;
            }
            // Copied bytewise because the program may choose an offset that is not aligned. A LONG
            // is widened with its sign, so a stored -1 reads back as -1.
            if (size == sizeof(LONG)) {
                LONG value;
                std::memcpy(&value, &w->extra[nIndex], size);
                old = value;
                if (replace) {
                    value = static_cast<LONG>(*replace);
                    std::memcpy(&w->extra[nIndex], &value, size);
                }
            } else {
                std::memcpy(&old, &w->extra[nIndex], size);
                if (replace)
                    std::memcpy(&w->extra[nIndex], replace, size);
            }
            break;
    }
    if (styleChanged) {
        NoteShapeChangeLocked();
        MarkScreenDirty();
    }
    // Success clears the last error, so a caller can tell a stored 0 from a failure that also
    // returns 0.
    SetLastError(0);
    return old;
}

// Pointer-sized values are cut to a LONG here; procedures and pointers need the Ptr form on 64-bit
// builds.
extern "C" LONG WINAPI GetWindowLongA(HWND hWnd, int nIndex) {
    return static_cast<LONG>(AccessWindowLong(hWnd, nIndex, sizeof(LONG), nullptr));
}

extern "C" LONG WINAPI SetWindowLongA(HWND hWnd, int nIndex, LONG dwNewLong) {
    LONG_PTR value = dwNewLong;
    if (nIndex == GWL_STYLE || nIndex == GWL_EXSTYLE) {
        // WS_POPUP is the top bit, so as a LONG such a style is negative and would widen with its
        // upper half full of ones; going through DWORD keeps that half zero.
        value = static_cast<LONG_PTR>(static_cast<DWORD>(dwNewLong));
    }
    return static_cast<LONG>(AccessWindowLong(hWnd, nIndex, sizeof(LONG), &value));
}

extern "C" LONG_PTR WINAPI GetWindowLongPtrA(HWND hWnd, int nIndex) {
    return AccessWindowLong(hWnd, nIndex, sizeof(LONG_PTR), nullptr);
}

extern "C" LONG_PTR WINAPI SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
    if (nIndex == GWL_STYLE || nIndex == GWL_EXSTYLE) {
        dwNewLong = static_cast<LONG_PTR>(static_cast<DWORD>(dwNewLong));
    }
    return AccessWindowLong(hWnd, nIndex, sizeof(LONG_PTR), &dwNewLong);
}

// The text is asked for with WM_GETTEXT, so a window procedure can supply its own. The buffer is
// emptied first and stays a valid empty string if the handle is bad.
extern "C" int WINAPI GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount) {
    if (lpString == nullptr || nMaxCount <= 0)
        return 0;
    lpString[0] = '\0';
    if (!IsWindow(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return static_cast<int>(
        SendMessageA(hWnd, WM_GETTEXT, nMaxCount, reinterpret_cast<LPARAM>(lpString)));
}

extern "C" int WINAPI GetWindowTextLengthA(HWND hWnd) {
    return static_cast<int>(SendMessageA(hWnd, WM_GETTEXTLENGTH, 0, 0));
}

// Sent as WM_SETTEXT so that the control can react: a STATIC with SS_ICON, for instance, loads the
// icon the new text names.
extern "C" BOOL WINAPI SetWindowTextA(HWND hWnd, LPCSTR lpString) {
    if (!IsWindow(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return SendMessageA(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString)) != 0;
}

// Calls the procedure directly on the calling thread, without queue or look-up; a subclassing
// procedure uses it to pass messages on to the one it replaced.
extern "C" LRESULT WINAPI CallWindowProcA(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam,
                                          LPARAM lParam) {
    return lpPrevWndFunc != nullptr ? lpPrevWndFunc(hWnd, Msg, wParam, lParam) : 0;
}

// ---- Menus of windows -----------------------------------------------------------------------

extern "C" HMENU WINAPI GetMenu(HWND hWnd) {
    State& s = St();
    Lock lk(s.lock);
    Window* w = WindowOrFail(hWnd);
    // A child's menu argument was stored as its id, so a child has no menu to report.
    return w != nullptr && !w->IsChild() ? w->menu : nullptr;
}

extern "C" BOOL WINAPI DrawMenuBar(HWND hWnd) {
    if (!IsWindow(hWnd))
        return FALSE;
    RefreshMenuBar(hWnd);
    return TRUE;
}

// ---- Dialog items ---------------------------------------------------------------------------

// The item a thread found last. A thread filling a list line by line addresses the same item
// of the same dialog every time, so that one is tried first. Children are only ever appended or
// removed and handles never come back, so while the item still stands at the same place among
// the dialog's children, and no child's id has changed since, no earlier child has that id.
struct LastDialogItem {
    HWND dialog = nullptr;
    int id = 0;
    HWND item = nullptr;
    size_t index = 0;
    // The shared id-change count at the time of the search; a different count now means the
    // remembered item must be searched for again.
    uint64_t idChanges = 0;
};
// One per thread, so two threads filling different lists do not push out each other's entry.
static thread_local LastDialogItem t_lastItem;

// The first child of `dialog` with the id, or null (with the last error set).
static Window* DialogItemLocked(const Window& dialog, int id) {
    State& s = St();
    LastDialogItem& last = t_lastItem;
    // Example: with children A (id 1) and B (id 2), finding 2 remembers B at index 1. Once A is
    // removed, B stands at index 0, the place no longer matches, and the search below runs again.
    if (last.dialog == dialog.handle && last.id == id && last.idChanges == s.childIdChanges &&
        last.index < dialog.children.size() && dialog.children[last.index] == last.item) {
        if (Window* item = FindWindowLocked(last.item))
            return item;
    }
    for (size_t i = 0; i < dialog.children.size(); ++i) {
        Window* c = FindWindowLocked(dialog.children[i]);
        if (c != nullptr && static_cast<int>(c->id) == id) {
            // Only hits are remembered; a missing id is searched for in full each time, so a child
            // added later is found.
            last = LastDialogItem{dialog.handle, id, c->handle, i, s.childIdChanges};
            return c;
        }
    }
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
}

extern "C" HWND WINAPI GetDlgItem(HWND hDlg, int nIDDlgItem) {
    State& s = St();
    Lock lk(s.lock);
    Window* w = WindowOrFail(hDlg);
    if (w == nullptr)
        return nullptr;
    Window* item = DialogItemLocked(*w, nIDDlgItem);
    return item != nullptr ? item->handle : nullptr;
}

extern "C" int WINAPI GetDlgCtrlID(HWND hWnd) {
    State& s = St();
    Lock lk(s.lock);
    Window* w = WindowOrFail(hWnd);
    // A top-level window gives 0, since the same argument held its menu.
    return w != nullptr && w->IsChild() ? static_cast<int>(w->id) : 0;
}

extern "C" LRESULT WINAPI SendDlgItemMessageA(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam,
                                              LPARAM lParam) {
    // As GetDlgItem and SendMessageA, with one look-up: a list may be filled one call per line.
    State& s = St();
    Lock lk(s.lock);
    Window* w = WindowOrFail(hDlg);
    Window* item = w != nullptr ? DialogItemLocked(*w, nIDDlgItem) : nullptr;
    // The item pointer stays valid because the lock is still held when it is handed over.
    // DeliverLocked releases the lock on the way, so neither pointer may be used afterwards.
    return item != nullptr ? DeliverLocked(lk, item, Msg, wParam, lParam) : 0;
}

extern "C" UINT WINAPI GetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPSTR lpString, int cchMax) {
    if (lpString == nullptr || cchMax <= 0)
        return 0;
    // Emptied before the look-up, so a missing item leaves an empty string instead of old buffer
    // contents.
    lpString[0] = '\0';
    HWND item = GetDlgItem(hDlg, nIDDlgItem);
    return item != nullptr ? static_cast<UINT>(GetWindowTextA(item, lpString, cchMax)) : 0;
}

extern "C" BOOL WINAPI SetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPCSTR lpString) {
    HWND item = GetDlgItem(hDlg, nIDDlgItem);
    return item != nullptr && SetWindowTextA(item, lpString);
}
