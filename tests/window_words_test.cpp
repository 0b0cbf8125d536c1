// Window words: the class's data bytes by offset, QWL_USER on a predefined class, the
// window's own fields by their negative indexes, and the refusals.
#include <gtest/gtest.h>
#include <pm.h>

#include <cstdio>

#include "window_fixture.h"

namespace pm::test {
namespace {

// A window that answers for its own text.
MRESULT EXPENTRY AnsweringProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_QUERYWINDOWPARAMS) {
        auto* params = static_cast<WNDPARAMS*>(PVOIDFROMMP(mp1));
        // The length leaves out the terminator: "answered" has 8 characters.
        if (params->fsStatus & WPM_CCHTEXT) params->cchText = 8;
        if ((params->fsStatus & WPM_TEXT) && params->pszText && params->cchText) {
            // On entry cchText is the buffer's size, and snprintf counts the terminator within it,
            // so a size of 4 yields "ans".
            std::snprintf(params->pszText, params->cchText, "%s", "answered");
        }
        // Returning here keeps the default procedure from answering, so the text given at creation
        // plays no part.
        return MRFROMLONG(TRUE);
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

class WindowWordsTest : public WindowTest {
public:
    void SetUp() override {
        WindowTest::SetUp();
        // Twelve bytes give offsets 0 to 11, room for a ULONG at 0 and an eight-byte pointer at 4.
        // The second class has none, for the refusals.
        register_class("Words", WinDefWindowProc, 0, 12);
        register_class("NoWords", WinDefWindowProc);
        hwnd = plain_window("Words", "", 77);
        bare = plain_window("NoWords");
        ASSERT_NE(hwnd, NULLHANDLE);
    }
    HWND hwnd = NULLHANDLE, bare = NULLHANDLE;
};

TEST_F(WindowWordsTest, TheClassesBytesHoldWhatIsPutAtEachOffset) {
    EXPECT_EQ(WinQueryWindowULong(hwnd, QWL_USER), 0u) << "zero at first";
    EXPECT_TRUE(WinSetWindowULong(hwnd, QWL_USER, 0xDEADBEEF));
    EXPECT_TRUE(WinSetWindowUShort(hwnd, 4, 0x1234));
    // A two-byte value at 10 ends exactly at 12, the size of the class's data.
    EXPECT_TRUE(WinSetWindowUShort(hwnd, 10, 0xABCD)) << "the last two bytes";
    EXPECT_EQ(WinQueryWindowULong(hwnd, QWL_USER), 0xDEADBEEFu);
    EXPECT_EQ(WinQueryWindowUShort(hwnd, 4), 0x1234);
    EXPECT_EQ(WinQueryWindowUShort(hwnd, 10), 0xABCD);
    int state = 0;
    // The pointer covers bytes 4 to 11 and so overwrites both short values, which were checked
    // before this.
    EXPECT_TRUE(WinSetWindowPtr(hwnd, 4, &state));
    EXPECT_EQ(WinQueryWindowPtr(hwnd, 4), &state);
    EXPECT_EQ(WinQueryWindowULong(hwnd, QWL_USER), 0xDEADBEEFu) << "its neighbour is untouched";

    // Past the bytes, on a class without any, on the desktop and on no window: refused.
    EXPECT_FALSE(WinSetWindowULong(hwnd, 9, 1));
    // Four bytes at 9 would end at 13, one past the data, so the query gives 0. The pointer at 8
    // would end at 16.
    EXPECT_EQ(WinQueryWindowULong(hwnd, 9), 0u);
    EXPECT_FALSE(WinSetWindowPtr(hwnd, 8, &state));
    EXPECT_FALSE(WinSetWindowULong(bare, QWL_USER, 1));
    EXPECT_EQ(WinQueryWindowPtr(bare, QWL_USER), nullptr);
    EXPECT_FALSE(WinSetWindowULong(HWND_DESKTOP, QWL_USER, 1));
    EXPECT_FALSE(WinSetWindowULong(NULLHANDLE, QWL_USER, 1));
    // Read straight after the call on the null handle, so the error belongs to that refusal.
    EXPECT_EQ(ERRORIDERROR(WinGetLastError(hab)), PMERR_INVALID_HWND);
    EXPECT_FALSE(WinSetWindowUShort(hwnd, -7, 1)) << "no such field";
}

TEST_F(WindowWordsTest, PredefinedClassesHaveRoomForAPointerAndTheNegativeIndexesAreTheWindows) {
    ULONG flags = FCF_TITLEBAR;
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, nullptr, "Framed", 0, NULLHANDLE, 0, nullptr);
    ASSERT_NE(frame, NULLHANDLE);
    int state = 0;
    // The frame's class was not registered by the test, so the room for this pointer comes with
    // the predefined class.
    EXPECT_TRUE(WinSetWindowPtr(frame, QWL_USER, &state));
    EXPECT_EQ(WinQueryWindowPtr(frame, QWL_USER), &state);

    EXPECT_EQ(WinQueryWindowUShort(hwnd, QWS_ID), 77);
    EXPECT_TRUE(WinSetWindowUShort(hwnd, QWS_ID, 78));
    EXPECT_EQ(WinQueryWindowUShort(hwnd, QWS_ID), 78);
    // The lookup by the new id shows that the change reaches the window itself and is not just
    // stored for later queries.
    EXPECT_EQ(WinWindowFromID(HWND_DESKTOP, 78), hwnd);
    EXPECT_EQ(WinQueryWindowULong(hwnd, QWL_HMQ), hmq);
    // The call succeeds although only part of the style is taken: WS_GROUP is set, while the
    // window, created without WS_VISIBLE, stays hidden.
    EXPECT_TRUE(WinSetWindowULong(hwnd, QWL_STYLE, WS_GROUP | WS_VISIBLE));
    EXPECT_EQ(WinQueryWindowULong(hwnd, QWL_STYLE) & (WS_GROUP | WS_VISIBLE), WS_GROUP)
        << "WS_VISIBLE changes only through WinShowWindow";
}

// WinQueryWindowText asks the window (WM_QUERYWINDOWPARAMS), as WinSetWindowText tells it.
TEST_F(WindowWordsTest, TheWindowIsAskedForItsText) {
    ASSERT_TRUE(WinRegisterClass(hab, "Answering", AnsweringProc, 0, 0));
    // The stored text differs from the procedure's answer, so the result shows which of the two
    // was used.
    HWND answering = WinCreateWindow(HWND_DESKTOP, "Answering", "stored", 0, 0, 0, 10, 10, NULLHANDLE,
                                     HWND_TOP, 2, nullptr, nullptr);
    char text[32];
    EXPECT_EQ(WinQueryWindowText(answering, sizeof text, text), 8);
    EXPECT_STREQ(text, "answered");
    EXPECT_EQ(WinQueryWindowTextLength(answering), 8);
    char short_buffer[4];
    // Four bytes hold three characters and the terminator, and the returned count leaves the
    // terminator out.
    EXPECT_EQ(WinQueryWindowText(answering, sizeof short_buffer, short_buffer), 3);
    EXPECT_STREQ(short_buffer, "ans");
    EXPECT_EQ(WinQueryWindowText(hwnd, sizeof text, text), 0) << "the default procedure's answer: no text";
    EXPECT_STREQ(text, "");
    // With a length of zero there is no room even for a terminator, and the count is 0.
    EXPECT_EQ(WinQueryWindowText(answering, 0, text), 0);
}

}  // namespace
}  // namespace pm::test
