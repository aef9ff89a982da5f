// Device contexts: the table of live contexts that BeginPaint and GetDC hand out, and the GDI
// calls that draw with a context's colours (TextOutA) or set them, and measure text.
#include <windows.h>
#include <winlayer/paint.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <utility>

#include "gdi/dc.h"
#include "gdi/paint_internal.h"
#include "gdi/surface.h"

namespace winlayer {

namespace {

constexpr COLORREF kInvalidColor = 0xFFFFFFFF;  // CLR_INVALID

// A context keeps what its surface belongs to alive, so that drawing into it stays safe even if
// that (a window) is destroyed meanwhile.
struct DcRecord {
    DeviceContext dc;
    std::shared_ptr<void> keep;
};

struct DcTable {
    std::mutex lock;
    std::unordered_set<DcRecord*> live;
};

DcTable& Dcs() {
    static DcTable* table = new DcTable;
    return *table;
}

// Bumped by every context freed. A context this thread found live is live still while this
// reads the same, so that measuring line after line with one context looks it up once.
std::atomic<uint64_t> g_freedDcs{0};

struct LastDc {
    DcRecord* record = nullptr;
    uint64_t freed = 0;
};
thread_local LastDc t_lastDc;

// GetTabbedTextExtentA's tabs when it is given no positions.
const TabStops kEveryEightCells;

// GetTabbedTextExtentA's cells with the tab positions it is given: one is the interval; more
// are the stops, each beyond the one before it.
[[gnu::noinline]] int CellsWithPositions(const char* text, int count, int positions,
                                         const int* stops) {
    TabStops given;
    if (positions == 1) {
        given.interval = std::max(1, stops[0]);
    } else {
        for (int i = 0; i < positions; ++i) {
            if (given.stops.empty() || stops[i] > given.stops.back())
                given.stops.push_back(stops[i]);
        }
    }
    return LineCells(text, static_cast<size_t>(count), &given);
}

}  // namespace

HDC NewDc(HWND hwnd, std::shared_ptr<void> keep, Surface* surface, const RECT& clip) {
    auto* record = new DcRecord;
    record->keep = std::move(keep);
    record->dc.window = hwnd;
    record->dc.surface = surface;
    record->dc.clip = clip;
    DcTable& t = Dcs();
    std::lock_guard<std::mutex> guard(t.lock);
    t.live.insert(record);
    return reinterpret_cast<HDC>(record);
}

bool FreeDc(HDC hdc, HWND* window, bool* drew) {
    auto* record = reinterpret_cast<DcRecord*>(hdc);
    {
        DcTable& t = Dcs();
        std::lock_guard<std::mutex> guard(t.lock);
        if (t.live.erase(record) == 0)
            return false;
        g_freedDcs.fetch_add(1, std::memory_order_release);
    }
    if (window != nullptr)
        *window = record->dc.window;
    if (drew != nullptr)
        *drew = record->dc.drew;
    delete record;
    return true;
}

namespace {

// DeviceFromHandle's look-up in the table, for a context other than the one found last.
[[gnu::noinline]] DeviceContext* LookUpDevice(DcRecord* record, uint64_t freed) {
    DcTable& t = Dcs();
    std::lock_guard<std::mutex> guard(t.lock);
    if (t.live.count(record) == 0)
        return nullptr;
    t_lastDc = LastDc{record, freed};
    return &record->dc;
}

// DeviceFromHandle, inlined where a call is made once a line.
[[gnu::always_inline]] inline DeviceContext* DeviceOf(HDC dc) {
    auto* record = reinterpret_cast<DcRecord*>(dc);
    // Read before the look-up: a context freed after it makes the next call look again.
    uint64_t freed = g_freedDcs.load(std::memory_order_acquire);
    const LastDc& last = t_lastDc;
    if (record != nullptr && record == last.record && freed == last.freed)
        return &record->dc;
    return LookUpDevice(record, freed);
}

}  // namespace

DeviceContext* DeviceFromHandle(HDC dc) {
    return DeviceOf(dc);
}

}  // namespace winlayer

using namespace winlayer;

extern "C" BOOL WINAPI TextOutA(HDC hdc, int x, int y, LPCSTR lpString, int c) {
    DeviceContext* dc = DeviceFromHandle(hdc);
    if (dc == nullptr || lpString == nullptr)
        return FALSE;
    PaintText(hdc, x, y, lpString, c, dc->textColor, dc->bkMode == TRANSPARENT ? -1 : dc->bkColor);
    return TRUE;
}

extern "C" COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color) {
    DeviceContext* dc = DeviceFromHandle(hdc);
    if (dc == nullptr)
        return kInvalidColor;
    COLORREF previous = GetSysColor(dc->textColor);
    dc->textColor = SystemColorIndex(color);
    return previous;
}

extern "C" COLORREF WINAPI SetBkColor(HDC hdc, COLORREF color) {
    DeviceContext* dc = DeviceFromHandle(hdc);
    if (dc == nullptr)
        return kInvalidColor;
    COLORREF previous = GetSysColor(dc->bkColor);
    dc->bkColor = SystemColorIndex(color);
    return previous;
}

extern "C" int WINAPI SetBkMode(HDC hdc, int mode) {
    DeviceContext* dc = DeviceFromHandle(hdc);
    if (dc == nullptr || (mode != TRANSPARENT && mode != OPAQUE))
        return 0;
    int previous = dc->bkMode;
    dc->bkMode = mode;
    return previous;
}

extern "C" HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h) {
    DeviceContext* dc = DeviceFromHandle(hdc);
    if (dc == nullptr || h == nullptr)
        return nullptr;
    HGDIOBJ previous = dc->font;
    dc->font = h;
    return previous;
}

extern "C" BOOL WINAPI GetTextExtentPoint32A(HDC hdc, LPCSTR lpString, int c, LPSIZE psizl) {
    if (DeviceFromHandle(hdc) == nullptr || psizl == nullptr || c < 0 ||
        (lpString == nullptr && c > 0)) {
        return FALSE;
    }
    psizl->cx = c > 0 ? LineCells(lpString, static_cast<size_t>(c), nullptr) : 0;
    psizl->cy = 1;
    return TRUE;
}

// Without positions a tab goes to the next multiple of eight cells (eight average characters);
// one position is the interval; more are the stops, after which the last interval repeats.
extern "C" DWORD WINAPI GetTabbedTextExtentA(HDC hdc, LPCSTR lpString, int chCount,
                                             int nTabPositions, const int* lpnTabStopPositions) {
    if (DeviceOf(hdc) == nullptr || chCount <= 0 || lpString == nullptr)
        return 0;
    // A list's lines are measured one by one with no positions: nothing to build for those.
    int cells = nTabPositions <= 0 || lpnTabStopPositions == nullptr
                    ? LineCells(lpString, static_cast<size_t>(chCount), &kEveryEightCells)
                    : CellsWithPositions(lpString, chCount, nTabPositions, lpnTabStopPositions);
    return MAKELONG(static_cast<WORD>(std::min(cells, 0xFFFF)), 1);
}
