/*
 * TAMSEL11 - sent versus posted messages.
 *
 * The "~Messages" menu hands the private message WM_DEMO_BEEP to the client window, once
 * with WinSendMsg and once with WinPostMsg, and then steps the frame's title through four
 * texts half a second apart. WM_DEMO_BEEP plays a rising sweep of 99 short tones, so the sweep
 * is heard before the titles when the message was sent and after them when it was posted.
 */
#include <pm.h>

#include "tamsel11.h"

MRESULT EXPENTRY ClientWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

HWND hwndFrame = NULLHANDLE;

int main(void)
{
    HAB hab;
    HMQ hmq;
    ULONG flCreate = 0x0C3F;   /* FCF_STANDARD without FCF_ICON and FCF_ACCELTABLE */
    HWND hwndClient;
    QMSG qmsg;

    hab = WinInitialize(0);
    hmq = WinCreateMsgQueue(hab, 0);

    WinRegisterClass(hab, "TamselClass", ClientWindowProc, CS_SIZEREDRAW, 0);

    hwndFrame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flCreate, "TamselClass",
                                   "Tamsel 11 for Quarlow!", 0, NULLHANDLE, IDR_MAIN,
                                   &hwndClient);

    while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0))
        WinDispatchMsg(hab, &qmsg);

    WinDestroyWindow(hwndFrame);
    WinDestroyMsgQueue(hmq);
    return WinTerminate(hab);
}

static VOID SetTitles(VOID)
{
    WinSetWindowText(hwndFrame, "This");
    DosSleep(500);
    WinSetWindowText(hwndFrame, "This is");
    DosSleep(500);
    WinSetWindowText(hwndFrame, "This is a");
    DosSleep(500);
    WinSetWindowText(hwndFrame, "This is a test");
}

MRESULT EXPENTRY ClientWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    SHORT sCount;

    switch (msg) {
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case IDM_SEND:
            WinSendMsg(hwnd, WM_DEMO_BEEP, 0, 0);
            SetTitles();
            break;
        case IDM_POST:
            WinPostMsg(hwnd, WM_DEMO_BEEP, 0, 0);
            SetTitles();
            break;
        }
        return WinDefWindowProc(hwnd, msg, mp1, mp2);

    case WM_ERASEBACKGROUND:
        return (MRESULT)TRUE;

    case WM_DEMO_BEEP:
        for (sCount = 1; sCount < 100; sCount++)
            DosBeep(sCount * 10, 10);
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}
