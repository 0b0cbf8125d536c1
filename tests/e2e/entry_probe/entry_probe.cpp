// entry_probe: a dialog with one entry field, for the end-to-end tests of its selection and of
// the desktop's clipboard. The dialog's title follows the field's text ("Entry: <text>"), so
// that a test reads the field from outside, as the X server reports the title. F5, a key of
// its accelerator table, fills the field with a text of its string table.
#include <pm.h>

#include <cstdio>

#include "entry_probe.h"

MRESULT EXPENTRY ProbeDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WM_INITDLG:
            WinSetAccelTable(NULLHANDLE, WinLoadAccelTable(NULLHANDLE, NULLHANDLE, IDR_KEYS), hwnd);
            WinSetDlgItemText(hwnd, IDC_TEXT, "Hello world");
            break;
        case WM_COMMAND:
            if (SHORT1FROMMP(mp1) == IDM_FILL && SHORT1FROMMP(mp2) == CMDSRC_ACCELERATOR) {
                char text[64];
                WinLoadString(NULLHANDLE, NULLHANDLE, IDS_FILL, sizeof text, text);
                WinSetDlgItemText(hwnd, IDC_TEXT, text);
                return 0;
            }
            break;
        case WM_CONTROL:
            if (SHORT1FROMMP(mp1) == IDC_TEXT && SHORT2FROMMP(mp1) == EN_CHANGE) {
                char text[64], title[80];
                WinQueryDlgItemText(hwnd, IDC_TEXT, sizeof text, text);
                std::snprintf(title, sizeof title, "Entry: %s", text);
                WinSetWindowText(hwnd, title);
            }
            return 0;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

int main() {
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, ProbeDlgProc, NULLHANDLE, IDD_PROBE, nullptr);
    WinDestroyMsgQueue(hmq);
    return WinTerminate(hab);
}
