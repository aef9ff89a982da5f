// Painting: WM_PAINT follows frames rather than messages (a flood of invalidations gives only a
// handful of paints), the update region and erasing, UpdateWindow, what a window draws reaching
// the screen with its colours, the system colours, and the caret.
#include "core_fixture.h"

#include <winlayer/paint.h>

#include <atomic>

#include "gdi/surface.h"
#include "user/window_internal.h"

namespace core_test {
namespace {

constexpr UINT kInvalidate = WM_USER + 20;
constexpr int kFlood = 100000;

using PaintTest = CoreTest;

// Invalidates on kInvalidate; counts its paints.
Handler CountingPainter(std::atomic<int>* paints) {
    return [paints](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == kInvalidate) {
            InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        }
        if (message == WM_PAINT) {
            ++*paints;
            PAINTSTRUCT ps;
            BeginPaint(hwnd, &ps);
            EndPaint(hwnd, &ps);
            return 0;
        }
        return std::nullopt;
    };
}

// Frames are paced on their own clock: one more frame may follow a frame at once (a list
// emptied and filled again at once shows filled without waiting a frame), but a continuous
// stream gets one frame per interval.
TEST(FramePacer, AllowsOneFrameAtOnceAfterAFrameButPacesAStream) {
    using std::chrono::milliseconds;
    using winlayer::Clock;
    winlayer::FramePacer pacer;
    Clock::time_point start = Clock::now();
    EXPECT_LE(pacer.Due(), start) << "after a pause the first frame is due at once";
    pacer.Spend(start);
    EXPECT_LE(pacer.Due(), start) << "and so is one more";
    pacer.Spend(start + milliseconds(1));
    EXPECT_GE(pacer.Due(), start + milliseconds(15)) << "a third waits for the frame";

    // A stream: each frame taken the moment it is due, for a second.
    int frames = 2;
    Clock::time_point end = start + milliseconds(1000);
    for (Clock::time_point due = pacer.Due(); due < end; due = pacer.Due()) {
        pacer.Spend(due);
        ++frames;
    }
    EXPECT_LE(frames, 1000 / 16 + 2);
    EXPECT_GE(frames, 1000 / 16 - 1);
    // After a pause of a frame or more, a burst of two is allowed again.
    Clock::time_point later = end + milliseconds(40);
    EXPECT_LE(pacer.Due(), later);
    pacer.Spend(later);
    EXPECT_LE(pacer.Due(), later);
}

TEST_F(PaintTest, AFloodOfSentInvalidationsGivesAPaintPerFrameAtMost) {
    std::atomic<int> paints{0};
    HWND w = Ui().Run([] { return MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 20, 5); });
    TheHandlers().Set(w, CountingPainter(&paints));
    ASSERT_TRUE(hl::WaitIdle());
    paints = 0;
    Log().Clear();

    auto start = std::chrono::steady_clock::now();
    std::thread worker([w] {
        for (int i = 0; i < kFlood; ++i)
            SendMessageA(w, kInvalidate, 0, 0);
    });
    worker.join();
    ASSERT_TRUE(hl::WaitIdle());
    auto elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - start)
                         .count();
    EXPECT_GE(paints.load(), 1) << "the last invalidation is painted";
    EXPECT_LE(paints.load(), elapsedMs / 16 + 3) << "more than one paint per frame";
    EXPECT_LT(elapsedMs, 30000);
    RECT update;
    EXPECT_FALSE(GetUpdateRect(w, &update, FALSE));
}

TEST_F(PaintTest, NoPaintWhilePostedMessagesArePending) {
    std::atomic<int> paints{0};
    HWND w = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 20, 5);
    TheHandlers().Set(w, CountingPainter(&paints));
    ASSERT_TRUE(PumpUntil([&] { return paints.load() == 1; }));
    for (int i = 0; i < kFlood; ++i)
        PostMessageA(w, kInvalidate, 0, 0);
    auto start = std::chrono::steady_clock::now();
    int handled = 0;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == kInvalidate)
            ++handled;
        DispatchMessageA(&msg);
    }
    EXPECT_EQ(handled, kFlood);
    EXPECT_EQ(paints.load(), 2) << "one paint once the queue is empty";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST_F(PaintTest, UpdateRegionEraseAndUpdateWindow) {
    HWND parent = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 30, 10);
    HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, 2, 2, 10, 3, parent, 1);
    RECT painted{};
    BOOL erasedBeforePaint = FALSE;
    TheHandlers().Set(parent,
                      [&](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
                          if (message != WM_PAINT)
                              return std::nullopt;
                          PAINTSTRUCT ps;
                          BeginPaint(hwnd, &ps);
                          painted = ps.rcPaint;
                          erasedBeforePaint = Log().Count(hwnd, WM_ERASEBKGND) > 0;
                          EndPaint(hwnd, &ps);
                          return 0;
                      });
    // UpdateWindow paints at once, parents before children, erasing first.
    ASSERT_TRUE(UpdateWindow(parent));
    EXPECT_EQ(Log().Of(parent, {WM_PAINT}).size(), 1u);
    std::vector<HWND> paintOrder;
    for (const Seen& s : Log().All()) {
        if (s.message == WM_PAINT)
            paintOrder.push_back(s.hwnd);
    }
    EXPECT_EQ(paintOrder, (std::vector<HWND>{parent, child}));
    EXPECT_TRUE(erasedBeforePaint);
    EXPECT_EQ(painted.right, 30);

    // Two invalidations paint as one, over both; without erasing no WM_ERASEBKGND is sent.
    Log().Clear();
    RECT a{1, 1, 3, 2}, b{5, 4, 8, 6};
    InvalidateRect(parent, &a, FALSE);
    InvalidateRect(parent, &b, FALSE);
    RECT update;
    ASSERT_TRUE(GetUpdateRect(parent, &update, FALSE));
    ASSERT_TRUE(PumpUntil([&] { return Log().Count(parent, WM_PAINT) == 1; }));
    EXPECT_EQ(painted.left, 1);
    EXPECT_EQ(painted.top, 1);
    EXPECT_EQ(painted.right, 8);
    EXPECT_EQ(painted.bottom, 6);
    EXPECT_FALSE(erasedBeforePaint);

    // A validated window gets no paint, nor does a hidden one.
    Log().Clear();
    InvalidateRect(parent, nullptr, TRUE);
    ValidateRect(parent, nullptr);
    InvalidateRect(child, nullptr, TRUE);
    ShowWindow(child, SW_HIDE);
    PumpUntil([] { return false; }, 100);
    EXPECT_EQ(Log().Count(parent, WM_PAINT), 0);
    EXPECT_EQ(Log().Count(child, WM_PAINT), 0);
    ShowWindow(child, SW_SHOW);
    EXPECT_TRUE(PumpUntil([&] { return Log().Count(child, WM_PAINT) == 1; }));
}

TEST_F(PaintTest, WhatAWindowDrawsReachesTheScreenWithItsColours) {
    HWND w = Ui().Run([] { return MakeWindow(WS_POPUP | WS_VISIBLE, 5, 3, 12, 3); });
    TheHandlers().Set(w, [](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message != WM_PAINT)
            return std::nullopt;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
        SetBkColor(dc, GetSysColor(COLOR_HIGHLIGHT));
        TextOutA(dc, 1, 0, "hello, world", 12);  // cut at the client's right edge
        RECT row{0, 1, 12, 2};
        FillRect(dc, &row, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
        SetBkMode(dc, TRANSPARENT);
        TextOutA(dc, 0, 1, "ab", -1);
        EndPaint(hwnd, &ps);
        return 0;
    });
    Ui().Run([w] { InvalidateRect(w, nullptr, TRUE); });
    ASSERT_TRUE(hl::WaitIdle());
    std::vector<std::string> screen = hl::Screen();
    EXPECT_EQ(screen[3].substr(5, 12), " hello, worl");
    EXPECT_EQ(screen[4].substr(5, 3), "ab ");
    // Colours are kept as system colour indices; white text is shown as white whichever of
    // the white indices stands for it.
    hl::CellStyle text = hl::StyleAt(6, 3);
    EXPECT_EQ(GetSysColor(text.fg), GetSysColor(COLOR_HIGHLIGHTTEXT));
    EXPECT_EQ(text.bg, COLOR_HIGHLIGHT);
    EXPECT_EQ(hl::StyleAt(5, 4).bg, COLOR_BTNFACE) << "a transparent text keeps the fill";
    EXPECT_EQ(hl::StyleAt(5, 5).bg, COLOR_WINDOW) << "erased with the class brush";
    EXPECT_EQ(hl::StyleAt(17, 3).bg, COLOR_DESKTOP);
}

TEST_F(PaintTest, SystemColoursAndTheirBrushes) {
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(192, 192, 192));
    EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT), RGB(0, 0, 128));
    EXPECT_EQ(GetSysColorBrush(COLOR_WINDOW), reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
    EXPECT_EQ(winlayer::BrushColor(GetSysColorBrush(COLOR_BTNFACE)), COLOR_BTNFACE);
    EXPECT_TRUE(DeleteObject(GetSysColorBrush(COLOR_WINDOW)));
    // The colour indices a control names come back from their colours.
    for (int index : {COLOR_WINDOW, COLOR_WINDOWTEXT, COLOR_BTNFACE, COLOR_GRAYTEXT,
                      COLOR_HIGHLIGHT, COLOR_DESKTOP}) {
        EXPECT_EQ(winlayer::SystemColorIndex(GetSysColor(index)), index) << index;
    }
    EXPECT_EQ(winlayer::SystemColorIndex(RGB(250, 250, 250)), COLOR_WINDOW) << "nearest colour";
}

TEST_F(PaintTest, TheCaretShowsInTheFocusedWindowOnly) {
    HWND top = Ui().Run([] {
        HWND t = MakeWindow(WS_POPUP | WS_VISIBLE, 10, 5, 20, 6);
        HWND field = MakeWindow(WS_CHILD | WS_VISIBLE, 2, 1, 10, 1, t, 1);
        SetFocus(field);
        CreateCaret(field, nullptr, 1, 1);
        SetCaretPos(3, 0);
        return t;
    });
    HWND field = GetDlgItem(top, 1);
    ASSERT_TRUE(hl::WaitIdle());
    EXPECT_FALSE(hl::StyleAt(15, 6).flags & winlayer::CellCaret) << "a new caret is hidden";
    Ui().Run([] { ShowCaret(nullptr); });
    EXPECT_TRUE(hl::StyleAt(15, 6).flags & winlayer::CellCaret);
    Ui().Run([top] { SetFocus(top); });
    EXPECT_FALSE(hl::StyleAt(15, 6).flags & winlayer::CellCaret) << "the focus left its window";
    Ui().Run([field] {
        SetFocus(field);
        HideCaret(field);
    });
    EXPECT_FALSE(hl::StyleAt(15, 6).flags & winlayer::CellCaret);
}

}  // namespace
}  // namespace core_test
