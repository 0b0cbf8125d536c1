/*
 * TAMSEL14 - a window that paints, counts the seconds with a timer and asks with message boxes.
 *
 * "~Timer" starts and stops a timer of one second. Every WM_TIMER adds a second to the count
 * and asks for the window to be painted again; WM_PAINT draws the count as text and as a row
 * of ten coloured boxes, one filled for each second of the ten in progress, over a scale of
 * lines. The count lives in a structure that the window keeps in its window word QWL_USER.
 * "~New count..." (or Ctrl+N, from the accelerator table) asks with a message box before it
 * sets the count back to 0; "~About" is a message box too. The texts are in the string table.
 */
#include <pm.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tamsel14.h"

MRESULT EXPENTRY ClientWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

/* What the client window keeps between messages, in its window word. */
typedef struct {
    ULONG ulSeconds;        /* counted so far */
    BOOL fRunning;          /* the timer is started */
} CLOCKSTATE;

HWND hwndFrame = NULLHANDLE;

int main(void)
{
    HAB hab;
    HMQ hmq;
    ULONG flCreate = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER | FCF_MINMAX |
                     FCF_SHELLPOSITION | FCF_TASKLIST | FCF_ACCELTABLE;
    HWND hwndClient;
    QMSG qmsg;

    hab = WinInitialize(0);
    hmq = WinCreateMsgQueue(hab, 0);

    /* Room in each window of the class for one pointer: the CLOCKSTATE. */
    WinRegisterClass(hab, "Tamsel14Class", ClientWindowProc, CS_SIZEREDRAW, sizeof(PVOID));

    hwndFrame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flCreate, "Tamsel14Class",
                                   "Tamsel 14", 0, NULLHANDLE, IDR_MAIN, &hwndClient);

    while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0))
        WinDispatchMsg(hab, &qmsg);

    WinDestroyWindow(hwndFrame);
    WinDestroyMsgQueue(hmq);
    return WinTerminate(hab);
}

/* The colours of the ten boxes, by index. */
static const LONG alColors[10] = {
    CLR_RED, CLR_BROWN, CLR_YELLOW, CLR_GREEN, CLR_DARKGREEN,
    CLR_CYAN, CLR_BLUE, CLR_DARKBLUE, CLR_PINK, CLR_DARKPINK,
};

/* Draws the whole client area: a heading, the boxes on their scale, and the count. */
static VOID Paint(HWND hwnd, HPS hps, const CLOCKSTATE *pState)
{
    RECTL rcl, rclHeading;
    POINTL ptl;
    LONG cxBox, i, cFilled;
    char szCount[40], szHeading[60];

    WinQueryWindowRect(hwnd, &rcl);
    WinFillRect(hps, &rcl, CLR_WHITE);

    /* The heading: a band across the top, its text in the middle. */
    rclHeading = rcl;
    rclHeading.yBottom = rcl.yTop - 28;
    WinLoadString(WinQueryAnchorBlock(hwnd), NULLHANDLE, IDS_HEADING, sizeof szHeading, szHeading);
    WinDrawText(hps, -1, szHeading, &rclHeading, CLR_DARKBLUE, CLR_PALEGRAY,
                DT_CENTER | DT_VCENTER | DT_ERASERECT);

    /* Ten boxes side by side, 20 pixels from either edge, 6 apart; those of the seconds
       counted in this row of ten are filled with their colour. */
    cxBox = (rcl.xRight - 40 - 9 * 6) / 10;
    cFilled = pState->ulSeconds == 0 ? 0 : (LONG)((pState->ulSeconds - 1) % 10) + 1;
    for (i = 0; i < 10; i++) {
        ptl.x = 20 + i * (cxBox + 6);
        ptl.y = rcl.yTop / 2 - 10;
        GpiMove(hps, &ptl);
        ptl.x += cxBox - 1;
        ptl.y += 39;
        if (i < cFilled) {
            GpiSetColor(hps, alColors[i]);
            GpiBox(hps, DRO_OUTLINEFILL, &ptl, 0, 0);
        }
        GpiSetColor(hps, CLR_DARKGRAY);
        GpiBox(hps, DRO_OUTLINE, &ptl, 0, 0);
    }

    /* The scale under them, in a colour of our own: switched to RGB, a colour is 0xRRGGBB. */
    GpiCreateLogColorTable(hps, 0, LCOLF_RGB, 0, 0, NULL);
    GpiSetColor(hps, 0x0060A0);
    ptl.x = 20;
    ptl.y = rcl.yTop / 2 - 18;
    GpiMove(hps, &ptl);
    ptl.x = 20 + 10 * cxBox + 9 * 6 - 1;
    GpiLine(hps, &ptl);
    for (i = 0; i < 10; i++) {
        ptl.x = 20 + i * (cxBox + 6) + cxBox / 2;
        ptl.y = rcl.yTop / 2 - 18;
        GpiMove(hps, &ptl);
        ptl.y -= 5;
        GpiLine(hps, &ptl);
    }

    /* The count, and after it (where the first text ended) whether the timer runs. */
    snprintf(szCount, sizeof szCount, "%lu s", (unsigned long)pState->ulSeconds);
    GpiSetColor(hps, RGB_BLACK);
    ptl.x = 20;
    ptl.y = 16;
    GpiCharStringAt(hps, &ptl, (LONG)strlen(szCount), szCount);
    GpiSetColor(hps, pState->fRunning ? 0x008000 : 0x808080);
    GpiCharString(hps, 10, pState->fRunning ? " (running)" : " (stopped)");
}

/* Starts (TRUE) or stops the timer, and lets the menu offer only what can be done next. */
static VOID Run(HWND hwnd, CLOCKSTATE *pState, BOOL fRun)
{
    HWND hwndMenu = WinWindowFromID(hwndFrame, FID_MENU);

    if (fRun)
        WinStartTimer(WinQueryAnchorBlock(hwnd), hwnd, ID_TIMER, 1000);
    else
        WinStopTimer(WinQueryAnchorBlock(hwnd), hwnd, ID_TIMER);
    pState->fRunning = fRun;
    WinEnableMenuItem(hwndMenu, IDM_START, !fRun);
    WinEnableMenuItem(hwndMenu, IDM_STOP, fRun);
    WinInvalidateRect(hwnd, NULL, FALSE);
}

MRESULT EXPENTRY ClientWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    CLOCKSTATE *pState = (CLOCKSTATE *)WinQueryWindowPtr(hwnd, QWL_USER);
    char szFormat[80], szText[100];
    HPS hps;

    if (!pState && msg != WM_CREATE)    /* no memory for it: a window that does nothing */
        return WinDefWindowProc(hwnd, msg, mp1, mp2);

    switch (msg) {
    case WM_CREATE:
        pState = (CLOCKSTATE *)calloc(1, sizeof(CLOCKSTATE));
        WinSetWindowPtr(hwnd, QWL_USER, pState);
        return (MRESULT)FALSE;

    case WM_TIMER:
        if (SHORT1FROMMP(mp1) == ID_TIMER) {
            pState->ulSeconds++;
            WinInvalidateRect(hwnd, NULL, FALSE);
            return 0;
        }
        break;

    case WM_PAINT:
        hps = WinBeginPaint(hwnd, NULLHANDLE, NULL);
        Paint(hwnd, hps, pState);
        WinEndPaint(hps);
        return 0;

    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case IDM_START:
            Run(hwnd, pState, TRUE);
            return 0;

        case IDM_STOP:
            Run(hwnd, pState, FALSE);
            return 0;

        case IDM_NEW:
            WinLoadString(WinQueryAnchorBlock(hwnd), NULLHANDLE, IDS_QUESTION, sizeof szFormat, szFormat);
            snprintf(szText, sizeof szText, szFormat, (unsigned long)pState->ulSeconds);
            if (WinMessageBox(HWND_DESKTOP, hwnd, szText, "Tamsel 14", 0,
                              MB_YESNO | MB_QUERY) == MBID_YES) {
                pState->ulSeconds = 0;
                WinInvalidateRect(hwnd, NULL, FALSE);
            }
            return 0;

        case IDM_ABOUT:
            WinLoadString(WinQueryAnchorBlock(hwnd), NULLHANDLE, IDS_ABOUT, sizeof szText, szText);
            WinMessageBox(HWND_DESKTOP, hwnd, szText, "About Tamsel 14", 0, MB_OK | MB_INFORMATION);
            return 0;

        case IDM_EXIT:
            WinPostMsg(hwnd, WM_CLOSE, 0, 0);
            return 0;
        }
        break;

    case WM_DESTROY:
        if (pState->fRunning)
            WinStopTimer(WinQueryAnchorBlock(hwnd), hwnd, ID_TIMER);
        free(pState);
        WinSetWindowPtr(hwnd, QWL_USER, NULL);
        break;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}
