/*
 * pm_windows.h - the calls of the window services (library pmwin): anchor blocks and queues,
 * windows and their messages, dialogs, window words, timers, message boxes.
 *
 * Part of pm.h, which includes it with the drawing calls (pm_drawing.h); a program includes
 * pm.h, where the types, messages, styles and error codes these calls use are.
 */
#ifndef PM_WINDOWS_H
#define PM_WINDOWS_H

#include "pm.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Window services (pmwin) ------------------------------------------------------------ */

HAB APIENTRY WinInitialize(ULONG options);
BOOL APIENTRY WinTerminate(HAB hab);
ERRORID APIENTRY WinGetLastError(HAB hab);

HMQ APIENTRY WinCreateMsgQueue(HAB hab, LONG queue_size);
BOOL APIENTRY WinDestroyMsgQueue(HMQ hmq);

BOOL APIENTRY WinRegisterClass(HAB hab, PCSZ class_name, PFNWP window_proc, ULONG class_style,
                               ULONG window_data_bytes);

HWND APIENTRY WinCreateWindow(HWND parent, PCSZ class_name, PCSZ text, ULONG style, LONG x, LONG y, LONG cx,
                              LONG cy, HWND owner, HWND insert_behind, ULONG id, PVOID control_data,
                              PVOID pres_params);
HWND APIENTRY WinCreateStdWindow(HWND parent, ULONG frame_style, PULONG create_flags, PCSZ client_class,
                                 PCSZ title, ULONG client_style, HMODULE module, ULONG resource_id,
                                 PHWND client);
BOOL APIENTRY WinDestroyWindow(HWND hwnd);

BOOL APIENTRY WinGetMsg(HAB hab, PQMSG qmsg, HWND filter, ULONG first, ULONG last);
BOOL APIENTRY WinPeekMsg(HAB hab, PQMSG qmsg, HWND filter, ULONG first, ULONG last, ULONG options);
MRESULT APIENTRY WinDispatchMsg(HAB hab, PQMSG qmsg);
MRESULT APIENTRY WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
BOOL APIENTRY WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
BOOL APIENTRY WinPostQueueMsg(HMQ hmq, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT APIENTRY WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

BOOL APIENTRY WinSetWindowText(HWND hwnd, PCSZ text);
LONG APIENTRY WinQueryWindowText(HWND hwnd, LONG buffer_length, PCH buffer);
LONG APIENTRY WinQueryWindowTextLength(HWND hwnd);

BOOL APIENTRY WinIsWindow(HAB hab, HWND hwnd);
HWND APIENTRY WinQueryWindow(HWND hwnd, LONG relation);
HWND APIENTRY WinWindowFromID(HWND parent, ULONG id);
BOOL APIENTRY WinShowWindow(HWND hwnd, BOOL show);
BOOL APIENTRY WinIsWindowVisible(HWND hwnd);
BOOL APIENTRY WinSetWindowPos(HWND hwnd, HWND insert_behind, LONG x, LONG y, LONG cx, LONG cy, ULONG options);
BOOL APIENTRY WinQueryWindowPos(HWND hwnd, PSWP swp);
BOOL APIENTRY WinQueryWindowRect(HWND hwnd, PRECTL rect);
BOOL APIENTRY WinInvalidateRect(HWND hwnd, const RECTL *rect, BOOL include_children);
BOOL APIENTRY WinUpdateWindow(HWND hwnd);
HWND APIENTRY WinQueryFocus(HWND desktop);
BOOL APIENTRY WinSetFocus(HWND desktop, HWND hwnd);

BOOL APIENTRY WinEnableWindow(HWND hwnd, BOOL enable);
BOOL APIENTRY WinIsWindowEnabled(HWND hwnd);

/* A modal dialog: WinDlgBox = WinLoadDlg + WinProcessDlg + WinDestroyWindow. While it runs,
   its owner's window takes no input. */
ULONG APIENTRY WinDlgBox(HWND parent, HWND owner, PFNWP dialog_proc, HMODULE module, ULONG dialog_id,
                         PVOID create_params);
HWND APIENTRY WinLoadDlg(HWND parent, HWND owner, PFNWP dialog_proc, HMODULE module, ULONG dialog_id,
                         PVOID create_params);
ULONG APIENTRY WinProcessDlg(HWND hwnd);
BOOL APIENTRY WinDismissDlg(HWND hwnd, ULONG result);
MRESULT APIENTRY WinDefDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT APIENTRY WinSendDlgItemMsg(HWND dialog, ULONG id, ULONG msg, MPARAM mp1, MPARAM mp2);
ULONG APIENTRY WinQueryDlgItemText(HWND dialog, ULONG id, LONG buffer_length, PSZ buffer);
BOOL APIENTRY WinSetDlgItemText(HWND dialog, ULONG id, PCSZ text);
#define WinEnableControl(dialog, id, enable) WinEnableWindow(WinWindowFromID(dialog, id), enable)
PM_INLINE USHORT WinCheckButton(HWND dialog, ULONG id, USHORT check) {
    return (USHORT)(uintptr_t)WinSendDlgItemMsg(dialog, id, BM_SETCHECK, MPFROMSHORT(check), MPVOID);
}
PM_INLINE USHORT WinQueryButtonCheckstate(HWND dialog, ULONG id) {
    return (USHORT)(uintptr_t)WinSendDlgItemMsg(dialog, id, BM_QUERYCHECK, MPVOID, MPVOID);
}

HPTR APIENTRY WinLoadPointer(HWND desktop, HMODULE module, ULONG id);
BOOL APIENTRY WinDestroyPointer(HPTR pointer);
HWND APIENTRY WinLoadMenu(HWND frame, HMODULE module, ULONG id);

/* ---- Window words ------------------------------------------------------------------------ */
/* Each window has the data bytes its class was registered with (the predefined classes: room
   for one pointer at QWL_USER), all zero at first; a non-negative index is a byte offset into
   them. The negative indexes read (and QWL_STYLE sets) the window's own fields. */
#define QWL_USER 0
#define QWS_USER 0
#define QWS_ID (-1)
#define QWL_STYLE (-2)
#define QWL_HMQ (-4)

BOOL APIENTRY WinSetWindowULong(HWND hwnd, LONG index, ULONG value);
ULONG APIENTRY WinQueryWindowULong(HWND hwnd, LONG index);
BOOL APIENTRY WinSetWindowUShort(HWND hwnd, LONG index, USHORT value);
USHORT APIENTRY WinQueryWindowUShort(HWND hwnd, LONG index);
/* A pointer takes sizeof(PVOID) bytes: register the class with at least that many. */
BOOL APIENTRY WinSetWindowPtr(HWND hwnd, LONG index, PVOID value);
PVOID APIENTRY WinQueryWindowPtr(HWND hwnd, LONG index);

/* ---- Timers ------------------------------------------------------------------------------ */
/* WinStartTimer gives the window WM_TIMER (mp1: the timer's id) every `milliseconds` (at
   least 1) until WinStopTimer; starting it again changes its period. A timer's message comes
   after the posted messages, the input and the painting that wait, and a timer that falls
   behind is due once, not once per period missed. With no window (NULLHANDLE) the id is
   chosen and returned, and the message goes to the thread's queue. Returns the id, 0 on
   failure. */
#define WM_TIMER 0x0024
#define TID_USERMAX 0x7FFF

ULONG APIENTRY WinStartTimer(HAB hab, HWND hwnd, ULONG id, ULONG milliseconds);
/* The anchor block of the thread that owns the window (NULLHANDLE for none). */
HAB APIENTRY WinQueryAnchorBlock(HWND hwnd);
BOOL APIENTRY WinStopTimer(HAB hab, HWND hwnd, ULONG id);

/* ---- Message boxes and alarms ------------------------------------------------------------ */
/* WinMessageBox shows `text` under the title `caption` with the buttons of its style and
   waits, modally like WinDlgBox, until one is chosen (mouse, Enter on the default button or
   the one with the focus, a button's letter, Esc for Cancel where there is one); it returns
   that button's MBID_, or MBID_ERROR. */
#define MB_OK 0x0000UL
#define MB_OKCANCEL 0x0001UL
#define MB_RETRYCANCEL 0x0002UL
#define MB_ABORTRETRYIGNORE 0x0003UL
#define MB_YESNO 0x0004UL
#define MB_YESNOCANCEL 0x0005UL
#define MB_CANCEL 0x0006UL
#define MB_ENTER 0x0007UL
#define MB_ENTERCANCEL 0x0008UL
#define MB_NOICON 0x0000UL
#define MB_ICONQUESTION 0x0010UL
#define MB_ICONEXCLAMATION 0x0020UL
#define MB_ICONASTERISK 0x0030UL
#define MB_ICONHAND 0x0040UL
#define MB_QUERY MB_ICONQUESTION
#define MB_WARNING MB_ICONEXCLAMATION
#define MB_INFORMATION MB_ICONASTERISK
#define MB_CRITICAL MB_ICONHAND
#define MB_ERROR MB_ICONHAND
#define MB_DEFBUTTON1 0x0000UL
#define MB_DEFBUTTON2 0x0100UL
#define MB_DEFBUTTON3 0x0200UL
#define MB_APPLMODAL 0x0000UL
#define MB_SYSTEMMODAL 0x1000UL /* as MB_APPLMODAL: only the owner's window waits */
#define MB_MOVEABLE 0x4000UL

#define MBID_OK 1
#define MBID_CANCEL 2
#define MBID_ABORT 3
#define MBID_RETRY 4
#define MBID_IGNORE 5
#define MBID_YES 6
#define MBID_NO 7
#define MBID_ENTER 9
#define MBID_ERROR 0xFFFF

ULONG APIENTRY WinMessageBox(HWND parent, HWND owner, PCSZ text, PCSZ caption, ULONG id, ULONG style);

/* WinAlarm sounds the short tone of its kind and returns when it has been heard. */
#define WA_WARNING 0
#define WA_NOTE 1
#define WA_ERROR 2
BOOL APIENTRY WinAlarm(HWND desktop, ULONG kind);

#ifdef __cplusplus
}
#endif

#endif /* PM_WINDOWS_H */
