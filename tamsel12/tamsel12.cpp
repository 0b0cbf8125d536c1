/*
 * TAMSEL12 - every menu style on one dialog.
 *
 * The whole program is one modal dialog without controls. While it initialises, the dialog
 * procedure gives the dialog its icon and attaches the menu bar, whose items show separators,
 * column breaks, bitmaps, two-part texts, cascades and a button separator. Every command from
 * the menu beeps once and does nothing else; the dialog ends when the user closes it.
 */
#include <pm.h>

#include "tamsel12.h"

MRESULT EXPENTRY MenuDialogProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

int main(void)
{
    HAB hab;
    HMQ hmq;

    hab = WinInitialize(0);
    hmq = WinCreateMsgQueue(hab, 0);

    WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, MenuDialogProc, NULLHANDLE, IDD_MAIN, NULL);

    WinDestroyMsgQueue(hmq);
    return WinTerminate(hab);
}

MRESULT EXPENTRY MenuDialogProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    HPTR hptr;

    switch (msg) {
    case WM_COMMAND:
        DosBeep(3000, 100);
        return (MRESULT)TRUE;

    case WM_INITDLG:
        hptr = WinLoadPointer(HWND_DESKTOP, NULLHANDLE, IDR_ICON);
        WinSendMsg(hwnd, WM_SETICON, MPFROMLONG(hptr), 0);
        WinLoadMenu(hwnd, NULLHANDLE, IDR_MENU);
        WinSendMsg(hwnd, WM_UPDATEFRAME, MPFROMLONG(FCF_MENU), 0);
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}
