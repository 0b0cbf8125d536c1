// Dialog windows: WinDlgBox, WinDismissDlg, WinDefDlgProc. (Placeholder.)
#include "core.h"

extern "C" {
ULONG APIENTRY WinDlgBox(HWND, HWND, PFNWP, HMODULE, ULONG, PVOID) { return DID_ERROR; }
BOOL APIENTRY WinDismissDlg(HWND, ULONG) { return FALSE; }
MRESULT APIENTRY WinDefDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}
}
