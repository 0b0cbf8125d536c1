/*
 * TAMSEL13 - a window with a menu whose items check and grey, and an About dialog.
 *
 * "~Options" holds two items that carry a check mark: "~Beep on click" (a click in the window
 * beeps while it is checked) and "~Lock options", which greys "~Beep on click" so that it
 * can no longer be chosen. The menu itself keeps both settings: the program asks it for an
 * item's attributes with MM_QUERYITEMATTR and changes them with MM_SETITEMATTR. "~About"
 * runs a modal dialog with OK and Cancel; the title bar then says which of them ended it.
 */
#include <pm.h>

#include "tamsel13.h"

MRESULT EXPENTRY ClientWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT EXPENTRY AboutDialogProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

HWND hwndFrame = NULLHANDLE;

int main(void)
{
    HAB hab;
    HMQ hmq;
    ULONG flCreate = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER | FCF_MINMAX |
                     FCF_SHELLPOSITION | FCF_TASKLIST;
    HWND hwndClient;
    QMSG qmsg;

    hab = WinInitialize(0);
    hmq = WinCreateMsgQueue(hab, 0);

    WinRegisterClass(hab, "Tamsel13Class", ClientWindowProc, CS_SIZEREDRAW, 0);

    hwndFrame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flCreate, "Tamsel13Class",
                                   "Tamsel 13", 0, NULLHANDLE, IDR_MAIN, &hwndClient);

    while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0))
        WinDispatchMsg(hab, &qmsg);

    WinDestroyWindow(hwndFrame);
    WinDestroyMsgQueue(hmq);
    return WinTerminate(hab);
}

/* TRUE when the item `id` of the menu bar (or of any of its pull-downs) carries `attribute`. */
static BOOL HasAttribute(USHORT id, USHORT attribute)
{
    HWND hwndMenu = WinWindowFromID(hwndFrame, FID_MENU);

    return SHORT1FROMMR(WinSendMsg(hwndMenu, MM_QUERYITEMATTR, MPFROM2SHORT(id, TRUE),
                                   MPFROMSHORT(attribute))) != 0;
}

/* Sets (on TRUE) or clears `attribute` of the item `id`, leaving its other attributes. */
static VOID SetAttribute(USHORT id, USHORT attribute, BOOL on)
{
    HWND hwndMenu = WinWindowFromID(hwndFrame, FID_MENU);

    WinSendMsg(hwndMenu, MM_SETITEMATTR, MPFROM2SHORT(id, TRUE),
               MPFROM2SHORT(attribute, on ? attribute : 0));
}

MRESULT EXPENTRY ClientWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    BOOL fLocked;
    ULONG ulResult;

    switch (msg) {
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case IDM_BEEP:
            SetAttribute(IDM_BEEP, MIA_CHECKED, !HasAttribute(IDM_BEEP, MIA_CHECKED));
            return 0;

        case IDM_LOCK:
            fLocked = !HasAttribute(IDM_LOCK, MIA_CHECKED);
            SetAttribute(IDM_LOCK, MIA_CHECKED, fLocked);
            SetAttribute(IDM_BEEP, MIA_DISABLED, fLocked);
            return 0;

        case IDM_EXIT:
            WinPostMsg(hwnd, WM_CLOSE, 0, 0);
            return 0;

        case IDM_ABOUT:
            ulResult = WinDlgBox(HWND_DESKTOP, hwndFrame, AboutDialogProc, NULLHANDLE,
                                 IDD_ABOUT, NULL);
            WinSetWindowText(hwndFrame, ulResult == DID_OK ? "Tamsel 13 - About: OK"
                                                           : "Tamsel 13 - About: Cancel");
            return 0;
        }
        break;

    case WM_BUTTON1DOWN:
        if (HasAttribute(IDM_BEEP, MIA_CHECKED))
            DosBeep(880, 50);
        break;

    case WM_ERASEBACKGROUND:
        return (MRESULT)TRUE;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

MRESULT EXPENTRY AboutDialogProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_COMMAND:
        /* OK, Cancel, Enter (the default button) and Esc all come here as commands. */
        switch (SHORT1FROMMP(mp1)) {
        case DID_OK:
        case DID_CANCEL:
            WinDismissDlg(hwnd, SHORT1FROMMP(mp1));
            return 0;
        }
        return 0;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}
