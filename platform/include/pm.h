/*
 * pm.h - the whole view that programs have of the window system.
 *
 * One header for the window services (library pmwin) and the kernel services (library
 * doscalls). Plain C declarations, usable from C and C++. Values are those of the published
 * interface where the programs depend on them; the rest are fixed here once.
 *
 * Here are the types, the messages, styles and other constants, the error codes and the kernel
 * services' calls. The window services' calls are in pm_windows.h and the drawing calls in
 * pm_drawing.h, both beside this header, which includes them at its end.
 *
 * Handles are 32-bit numbers. Inside the window system each carries a kind and a generation
 * count, so a stale handle, or one of the wrong kind, is refused by every call.
 */
#ifndef PM_H
#define PM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define EXPENTRY
#define APIENTRY

/* The header's small helpers are inline functions wherever the language has them (C89 too,
   through the compiler's own keyword), so a helper whose result is not used warns of nothing. */
#if defined(__cplusplus) || (defined(__STDC_VERSION__) && __STDC_VERSION__ >= 199901L)
#define PM_INLINE static inline
#elif defined(__GNUC__)
#define PM_INLINE static __inline__
#else
#define PM_INLINE static
#endif

/* ---- Basic types ------------------------------------------------------------------------ */

typedef void VOID;
typedef void *PVOID;
typedef char CHAR;
typedef unsigned char UCHAR;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef ULONG *PULONG;
typedef LONG *PLONG;
typedef ULONG BOOL;
typedef char *PSZ;
typedef const char *PCSZ;
typedef char *PCH;
typedef const char *PCCH;
typedef ULONG APIRET;
typedef ULONG ERRORID;

#define TRUE 1
#define FALSE 0

typedef ULONG LHANDLE;
typedef LHANDLE HAB;
typedef LHANDLE HMQ;
typedef LHANDLE HWND;
typedef LHANDLE HPTR;
typedef LHANDLE HMODULE;
typedef LHANDLE HPS;
typedef LHANDLE HBITMAP;
typedef LHANDLE HACCEL;
typedef HWND *PHWND;

#define NULLHANDLE ((LHANDLE)0)
#define HWND_DESKTOP ((HWND)1)
#define HWND_TOP ((HWND)3)
#define HWND_BOTTOM ((HWND)4)

/* Message parameters and results are pointer-sized, as on the original platform. */
typedef void *MPARAM;
typedef MPARAM *PMPARAM;
typedef void *MRESULT;

typedef MRESULT(EXPENTRY *PFNWP)(HWND, ULONG, MPARAM, MPARAM);

typedef struct _POINTL {
    LONG x;
    LONG y;
} POINTL, *PPOINTL;

/* Rectangles count from the lower-left corner; xRight and yTop are exclusive. */
typedef struct _RECTL {
    LONG xLeft;
    LONG yBottom;
    LONG xRight;
    LONG yTop;
} RECTL, *PRECTL;

typedef struct _SWP {
    ULONG fl;
    LONG cy;
    LONG cx;
    LONG y;
    LONG x;
    HWND hwndInsertBehind;
    HWND hwnd;
    ULONG ulReserved1;
    ULONG ulReserved2;
} SWP, *PSWP;

/* WM_SETWINDOWPARAMS / WM_QUERYWINDOWPARAMS: which parts of a window's parameters. */
#define WPM_TEXT 0x0008
#define WPM_CCHTEXT 0x0004
typedef struct _WNDPARAMS {
    ULONG fsStatus;
    ULONG cchText;
    PSZ pszText;
    ULONG cbPresParams;
    PVOID pPresParams;
    ULONG cbCtlData;
    PVOID pCtlData;
} WNDPARAMS, *PWNDPARAMS;

typedef struct _QMSG {
    HWND hwnd;
    ULONG msg;
    MPARAM mp1;
    MPARAM mp2;
    ULONG time;
    POINTL ptl;
    ULONG reserved;
} QMSG, *PQMSG;

/* ---- Packing and unpacking message parameters ------------------------------------------- */

#define MPVOID ((MPARAM)0)
#define MPFROMP(p) ((MPARAM)(p))
#define MPFROMHWND(h) ((MPARAM)(uintptr_t)(ULONG)(h))
#define MPFROMCHAR(c) ((MPARAM)(uintptr_t)(USHORT)(c))
#define MPFROMSHORT(s) ((MPARAM)(uintptr_t)(USHORT)(s))
#define MPFROM2SHORT(s1, s2) ((MPARAM)(uintptr_t)(((ULONG)(USHORT)(s1)) | (((ULONG)(USHORT)(s2)) << 16)))
#define MPFROMSH2CH(s, c1, c2) MPFROM2SHORT(s, ((USHORT)(UCHAR)(c1)) | (((USHORT)(UCHAR)(c2)) << 8))
#define MPFROMLONG(l) ((MPARAM)(uintptr_t)(ULONG)(l))

#define PVOIDFROMMP(mp) ((PVOID)(mp))
#define HWNDFROMMP(mp) ((HWND)(uintptr_t)(mp))
#define CHAR1FROMMP(mp) ((UCHAR)((uintptr_t)(mp)))
#define CHAR2FROMMP(mp) ((UCHAR)((uintptr_t)(mp) >> 8))
#define CHAR3FROMMP(mp) ((UCHAR)((uintptr_t)(mp) >> 16))
#define CHAR4FROMMP(mp) ((UCHAR)((uintptr_t)(mp) >> 24))
#define SHORT1FROMMP(mp) ((USHORT)(uintptr_t)(mp))
#define SHORT2FROMMP(mp) ((USHORT)((uintptr_t)(mp) >> 16))
#define LONGFROMMP(mp) ((ULONG)(uintptr_t)(mp))

#define MRFROMP(p) ((MRESULT)(p))
#define MRFROMSHORT(s) ((MRESULT)(uintptr_t)(USHORT)(s))
#define MRFROM2SHORT(s1, s2) ((MRESULT)MPFROM2SHORT(s1, s2))
#define MRFROMLONG(l) ((MRESULT)(uintptr_t)(ULONG)(l))
#define PVOIDFROMMR(mr) ((PVOID)(mr))
#define SHORT1FROMMR(mr) ((USHORT)(uintptr_t)(mr))
#define SHORT2FROMMR(mr) ((USHORT)((uintptr_t)(mr) >> 16))
#define LONGFROMMR(mr) ((ULONG)(uintptr_t)(mr))

/* ---- Messages --------------------------------------------------------------------------- */

#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_ENABLE 0x0004
#define WM_SHOW 0x0005
#define WM_MOVE 0x0006
#define WM_SIZE 0x0007
#define WM_SETWINDOWPARAMS 0x000A
#define WM_QUERYWINDOWPARAMS 0x000B
#define WM_ACTIVATE 0x000D
#define WM_SETFOCUS 0x000F
#define WM_COMMAND 0x0020
#define WM_SYSCOMMAND 0x0021
#define WM_HELP 0x0022
#define WM_PAINT 0x0023
#define WM_CLOSE 0x0029
#define WM_QUIT 0x002A
#define WM_CONTROL 0x0030
#define WM_INITMENU 0x0033
#define WM_MENUSELECT 0x0034
#define WM_MENUEND 0x0035
#define WM_INITDLG 0x003B
#define WM_MATCHMNEMONIC 0x003D
#define WM_FORMATFRAME 0x0041
#define WM_UPDATEFRAME 0x0042
#define WM_MINMAXFRAME 0x0046
#define WM_SETICON 0x0047
#define WM_QUERYICON 0x0048
#define WM_ERASEBACKGROUND 0x004F
#define WM_MOUSEMOVE 0x0070
#define WM_BUTTON1DOWN 0x0071
#define WM_BUTTON1UP 0x0072
#define WM_BUTTON1DBLCLK 0x0073
#define WM_BUTTON2DOWN 0x0074
#define WM_BUTTON2UP 0x0075
#define WM_BUTTON2DBLCLK 0x0076
#define WM_BUTTON3DOWN 0x0077
#define WM_BUTTON3UP 0x0078
#define WM_BUTTON3DBLCLK 0x0079
#define WM_CHAR 0x007A
#define WM_USER 0x1000

/* Menu control messages. */
#define MM_INSERTITEM 0x0180
#define MM_DELETEITEM 0x0181
#define MM_QUERYITEM 0x0182
#define MM_SETITEM 0x0183
#define MM_QUERYITEMCOUNT 0x0184
#define MM_STARTMENUMODE 0x0185
#define MM_ENDMENUMODE 0x0186
#define MM_REMOVEITEM 0x0188
#define MM_SELECTITEM 0x0189
#define MM_QUERYSELITEMID 0x018A
#define MM_QUERYITEMTEXT 0x018B
#define MM_QUERYITEMTEXTLENGTH 0x018C
#define MM_SETITEMTEXT 0x018E
#define MM_ITEMPOSITIONFROMID 0x018F
#define MM_ITEMIDFROMPOSITION 0x0190
#define MM_QUERYITEMATTR 0x0191
#define MM_SETITEMATTR 0x0192
#define MM_ISITEMVALID 0x0193
#define MM_QUERYITEMRECT 0x0194

/* ---- Window, class and frame styles ----------------------------------------------------- */

#define WS_VISIBLE 0x80000000UL
#define WS_DISABLED 0x40000000UL
#define WS_CLIPCHILDREN 0x20000000UL
#define WS_CLIPSIBLINGS 0x10000000UL
#define WS_PARENTCLIP 0x08000000UL
#define WS_SAVEBITS 0x04000000UL
#define WS_SYNCPAINT 0x02000000UL
#define WS_MINIMIZED 0x01000000UL
#define WS_MAXIMIZED 0x00800000UL
#define WS_ANIMATE 0x00400000UL
#define WS_GROUP 0x00010000UL
#define WS_TABSTOP 0x00020000UL

#define CS_MOVENOTIFY 0x00000001UL
#define CS_SIZEREDRAW 0x00000004UL
#define CS_HITTEST 0x00000008UL
#define CS_PUBLIC 0x00000010UL
#define CS_FRAME 0x00000020UL
#define CS_CLIPCHILDREN 0x20000000UL
#define CS_CLIPSIBLINGS 0x10000000UL
#define CS_PARENTCLIP 0x08000000UL
#define CS_SAVEBITS 0x04000000UL
#define CS_SYNCPAINT 0x02000000UL

#define FCF_TITLEBAR 0x00000001UL
#define FCF_SYSMENU 0x00000002UL
#define FCF_MENU 0x00000004UL
#define FCF_SIZEBORDER 0x00000008UL
#define FCF_MINBUTTON 0x00000010UL
#define FCF_MAXBUTTON 0x00000020UL
#define FCF_MINMAX 0x00000030UL
#define FCF_DLGBORDER 0x00000100UL
#define FCF_BORDER 0x00000200UL
#define FCF_SHELLPOSITION 0x00000400UL
#define FCF_TASKLIST 0x00000800UL
#define FCF_NOBYTEALIGN 0x00001000UL
#define FCF_NOMOVEWITHOWNER 0x00002000UL
#define FCF_ICON 0x00004000UL
#define FCF_ACCELTABLE 0x00008000UL
#define FCF_SYSMODAL 0x00010000UL
#define FCF_AUTOICON 0x40000000UL
#define FCF_STANDARD 0x0000CC3FUL

#define FS_ICON 0x00000001UL
#define FS_ACCELTABLE 0x00000002UL
#define FS_SHELLPOSITION 0x00000004UL
#define FS_TASKLIST 0x00000008UL
#define FS_NOBYTEALIGN 0x00000010UL
#define FS_NOMOVEWITHOWNER 0x00000020UL
#define FS_SYSMODAL 0x00000040UL
#define FS_DLGBORDER 0x00000080UL
#define FS_BORDER 0x00000100UL
#define FS_SCREENALIGN 0x00000200UL
#define FS_MOUSEALIGN 0x00000400UL
#define FS_SIZEBORDER 0x00000800UL
#define FS_AUTOICON 0x00001000UL

/* Control data of a frame window (WinCreateWindow of WC_FRAME). */
typedef struct _FRAMECDATA {
    USHORT cb;
    ULONG flCreateFlags;
    USHORT hmodResources;
    USHORT idResources;
} FRAMECDATA, *PFRAMECDATA;

/* Frame control IDs. */
#define FID_SYSMENU 0x8002
#define FID_TITLEBAR 0x8003
#define FID_MINMAX 0x8004
#define FID_MENU 0x8005
#define FID_CLIENT 0x8008

/* Predefined window classes, given as class indexes in place of a name. */
#define WC_FRAME ((PCSZ)(uintptr_t)0xFFFF0001UL)
#define WC_BUTTON ((PCSZ)(uintptr_t)0xFFFF0003UL)
#define WC_MENU ((PCSZ)(uintptr_t)0xFFFF0004UL)
#define WC_STATIC ((PCSZ)(uintptr_t)0xFFFF0005UL)
#define WC_ENTRYFIELD ((PCSZ)(uintptr_t)0xFFFF0006UL)
#define WC_TITLEBAR ((PCSZ)(uintptr_t)0xFFFF0009UL)

/* WinQueryWindow relations. */
#define QW_NEXT 0
#define QW_PREV 1
#define QW_TOP 2
#define QW_BOTTOM 3
#define QW_OWNER 4
#define QW_PARENT 5

/* WinSetWindowPos flags. */
#define SWP_SIZE 0x0001
#define SWP_MOVE 0x0002
#define SWP_ZORDER 0x0004
#define SWP_SHOW 0x0008
#define SWP_HIDE 0x0010
#define SWP_ACTIVATE 0x0080
#define SWP_MINIMIZE 0x0400
#define SWP_MAXIMIZE 0x0800
#define SWP_RESTORE 0x1000

/* WinPeekMsg options. */
#define PM_REMOVE 0x0001
#define PM_NOREMOVE 0x0000

/* ---- Menus ------------------------------------------------------------------------------ */

#define MIS_TEXT 0x0001
#define MIS_BITMAP 0x0002
#define MIS_SEPARATOR 0x0004
#define MIS_SUBMENU 0x0010
#define MIS_SYSCOMMAND 0x0040
#define MIS_HELP 0x0080 /* chosen, it posts WM_HELP in place of WM_COMMAND */
#define MIS_STATIC 0x0100
#define MIS_BUTTONSEPARATOR 0x0200
#define MIS_BREAK 0x0400
#define MIS_BREAKSEPARATOR 0x0800

#define MIA_NODISMISS 0x0020
#define MIA_FRAMED 0x1000
#define MIA_CHECKED 0x2000
#define MIA_DISABLED 0x4000
#define MIA_HILITED 0x8000

#define MIT_END ((SHORT)-1)
#define MIT_NONE ((SHORT)-1)
#define MIT_MEMERROR ((SHORT)-1)
#define MIT_ERROR ((SHORT)-1)
#define MIT_FIRST ((SHORT)-2)
#define MIT_LAST ((SHORT)-3)

/* One item, for MM_INSERTITEM, MM_QUERYITEM and MM_SETITEM. iPosition counts from 0 on the
   item's own level (MIT_END: behind the last); hwndSubMenu is the menu the item opens, or
   NULLHANDLE; hItem is kept for the program. A MIS_BITMAP item's text "#<id>" names a bitmap
   resource of the menu's module. */
typedef struct _MENUITEM {
    SHORT iPosition;
    USHORT afStyle;
    USHORT afAttribute;
    USHORT id;
    HWND hwndSubMenu;
    ULONG hItem;
} MENUITEM, *PMENUITEM;

/* Menu messages at a glance (mp1; mp2 -> result). "id, TRUE" also looks in submenus.
   MM_INSERTITEM     PMENUITEM; text             -> position, or MIT_ERROR
   MM_DELETEITEM     id, TRUE; 0                 -> items left on the item's level
   MM_REMOVEITEM     as MM_DELETEITEM; the submenu is kept as a menu of its own
   MM_QUERYITEM      id, TRUE; PMENUITEM         -> TRUE when found
   MM_SETITEM        0, TRUE; PMENUITEM (by id)  -> TRUE when found
   MM_QUERYITEMCOUNT 0; 0                        -> items on this level
   MM_SELECTITEM     id (MIT_NONE), TRUE; 0, dismiss -> TRUE; during menu mode only
   MM_QUERYSELITEMID 0, TRUE; 0                  -> id of the highlighted item, or MIT_NONE
   MM_QUERYITEMTEXT  id, buffer size; buffer     -> length copied (submenus searched)
   MM_QUERYITEMTEXTLENGTH id; 0                  -> length (submenus searched)
   MM_SETITEMTEXT    id; text                    -> TRUE when found (submenus searched)
   MM_ITEMPOSITIONFROMID id, TRUE; 0             -> position, or MIT_NONE
   MM_ITEMIDFROMPOSITION position; 0             -> id, or MIT_ERROR
   MM_QUERYITEMATTR  id, TRUE; mask              -> attribute & mask
   MM_SETITEMATTR    id, TRUE; mask, value       -> TRUE when found
   MM_ISITEMVALID    id, TRUE; 0                 -> TRUE when it and the items leading to it are enabled
   MM_QUERYITEMRECT  id, TRUE; PRECTL            -> TRUE; the rectangle in its level's menu window
   To the owner: WM_INITMENU (id of the menu or of the item opening it; menu) before a menu is
   used; WM_MENUSELECT (id, TRUE when chosen; menu) as the highlight moves and when an item is
   chosen: a FALSE reply to a choice keeps the menu open and sends no command; WM_MENUEND (id;
   menu) when a pull-down closes and when the menu ends. */

/* The usual shorthands for the menu messages above ("id, TRUE": submenus searched). */
MRESULT APIENTRY WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
PM_INLINE BOOL WinCheckMenuItem(HWND hwndMenu, USHORT id, BOOL fCheck) {
    return (BOOL)LONGFROMMR(WinSendMsg(hwndMenu, MM_SETITEMATTR, MPFROM2SHORT(id, TRUE),
                                       MPFROM2SHORT(MIA_CHECKED, fCheck ? MIA_CHECKED : 0)));
}
PM_INLINE BOOL WinIsMenuItemChecked(HWND hwndMenu, USHORT id) {
    return LONGFROMMR(
               WinSendMsg(hwndMenu, MM_QUERYITEMATTR, MPFROM2SHORT(id, TRUE), MPFROMLONG(MIA_CHECKED))) != 0;
}
PM_INLINE BOOL WinEnableMenuItem(HWND hwndMenu, USHORT id, BOOL fEnable) {
    return (BOOL)LONGFROMMR(WinSendMsg(hwndMenu, MM_SETITEMATTR, MPFROM2SHORT(id, TRUE),
                                       MPFROM2SHORT(MIA_DISABLED, fEnable ? 0 : MIA_DISABLED)));
}
PM_INLINE BOOL WinIsMenuItemEnabled(HWND hwndMenu, USHORT id) {
    return LONGFROMMR(
               WinSendMsg(hwndMenu, MM_QUERYITEMATTR, MPFROM2SHORT(id, TRUE), MPFROMLONG(MIA_DISABLED))) == 0;
}
PM_INLINE BOOL WinIsMenuItemValid(HWND hwndMenu, USHORT id) {
    return (BOOL)LONGFROMMR(WinSendMsg(hwndMenu, MM_ISITEMVALID, MPFROM2SHORT(id, TRUE), MPFROMLONG(FALSE)));
}
PM_INLINE BOOL WinSetMenuItemText(HWND hwndMenu, USHORT id, PCSZ text) {
    return (BOOL)LONGFROMMR(WinSendMsg(hwndMenu, MM_SETITEMTEXT, MPFROMSHORT(id), MPFROMP(text)));
}

/* System commands (WM_SYSCOMMAND, low 16 bits of mp1). */
#define SC_SIZE 0x8000
#define SC_MOVE 0x8001
#define SC_MINIMIZE 0x8002
#define SC_MAXIMIZE 0x8003
#define SC_CLOSE 0x8004
#define SC_NEXT 0x8005
#define SC_APPMENU 0x8006
#define SC_SYSMENU 0x8007
#define SC_RESTORE 0x8008

/* Command sources (WM_COMMAND, low 16 bits of mp2). */
#define CMDSRC_OTHER 0
#define CMDSRC_PUSHBUTTON 1
#define CMDSRC_MENU 2
#define CMDSRC_ACCELERATOR 3

/* ---- Dialogs and their controls ---------------------------------------------------------- */

/* Results of WinDlgBox and IDs of the OK and Cancel buttons. Enter presses the default push
   button (BS_DEFAULT), or the push button that has the focus; Esc sends WM_COMMAND DID_CANCEL.
   Tab and Shift+Tab move between the controls with WS_TABSTOP, the arrow keys within a group
   (from one WS_GROUP control to the next), and a control's mnemonic (~) chooses it. */
#define DID_OK 1
#define DID_CANCEL 2
#define DID_ERROR 0xFFFF

/* Buttons (WC_BUTTON). A push button posts WM_COMMAND (its ID; CMDSRC_PUSHBUTTON) to its
   owner; check boxes and radio buttons send WM_CONTROL (mp1: ID and BN_CLICKED; mp2: the
   button). The AUTO styles check themselves; an auto radio button unchecks the others of its
   group. */
#define BS_PUSHBUTTON 0x0000UL
#define BS_CHECKBOX 0x0001UL
#define BS_AUTOCHECKBOX 0x0002UL
#define BS_RADIOBUTTON 0x0003UL
#define BS_AUTORADIOBUTTON 0x0004UL
#define BS_3STATE 0x0005UL
#define BS_AUTO3STATE 0x0006UL
#define BS_PRIMARYSTYLES 0x000FUL
#define BS_DEFAULT 0x0400UL
#define BS_NOPOINTERFOCUS 0x0800UL

#define BM_CLICK 0x0120
#define BM_QUERYCHECKINDEX 0x0121
#define BM_QUERYHILITE 0x0122
#define BM_SETHILITE 0x0123
#define BM_QUERYCHECK 0x0124
#define BM_SETCHECK 0x0125
#define BM_SETDEFAULT 0x0126

#define BN_CLICKED 1

/* Static controls (WC_STATIC): text, a group box, or an icon whose text "#n" names pointer n. */
#define SS_TEXT 0x0001UL
#define SS_GROUPBOX 0x0002UL
#define SS_ICON 0x0003UL

#define SM_SETHANDLE 0x0100
#define SM_QUERYHANDLE 0x0101

/* How a static text is laid out. */
#define DT_LEFT 0x0000UL
#define DT_CENTER 0x0100UL
#define DT_RIGHT 0x0200UL
#define DT_TOP 0x0000UL
#define DT_VCENTER 0x0400UL
#define DT_BOTTOM 0x0800UL
#define DT_HALFTONE 0x1000UL
#define DT_MNEMONIC 0x2000UL
#define DT_WORDBREAK 0x4000UL

/* Entry fields (WC_ENTRYFIELD): one line of text, 32 characters unless EM_SETTEXTLIMIT says
   otherwise (WinSetWindowText cuts a longer text to it). The owner hears WM_CONTROL with
   EN_SETFOCUS, EN_KILLFOCUS and EN_CHANGE. The selection runs from the cursor to its anchor:
   EM_SETSEL (mp1: anchor, cursor) sets it, EM_QUERYSEL gives MRFROM2SHORT(first, behind the
   last); typing and EM_PASTE replace it, and the field selects all as it gets the focus.
   EM_CUT, EM_COPY, EM_PASTE and EM_CLEAR use the desktop's clipboard. */
#define ES_LEFT 0x0000UL       /* text from the left edge, as in every field */
#define ES_AUTOSCROLL 0x0004UL /* every field scrolls sideways to keep the cursor in view */
#define ES_MARGIN 0x0008UL     /* a sunken border with a margin inside; without it, a plain frame */
#define ES_READONLY 0x0020UL
#define ES_UNREADABLE 0x0080UL

#define EM_QUERYCHANGED 0x0140
#define EM_QUERYSEL 0x0141
#define EM_SETSEL 0x0142
#define EM_SETTEXTLIMIT 0x0143
#define EM_CUT 0x0144
#define EM_COPY 0x0145
#define EM_CLEAR 0x0146
#define EM_PASTE 0x0147

#define EN_SETFOCUS 0x0001
#define EN_KILLFOCUS 0x0002
#define EN_CHANGE 0x0004

/* ---- Keyboard (WM_CHAR) ----------------------------------------------------------------- */
/* mp1: key flags (low 16 bits), repeat count, scan code. mp2: character (low 16 bits),
   virtual key (high 16 bits). */

#define KC_CHAR 0x0001
#define KC_VIRTUALKEY 0x0002
#define KC_SCANCODE 0x0004
#define KC_SHIFT 0x0008
#define KC_CTRL 0x0010
#define KC_ALT 0x0020
#define KC_KEYUP 0x0040
#define KC_PREVDOWN 0x0080
#define KC_LONEKEY 0x0100

#define VK_BUTTON1 0x01
#define VK_BREAK 0x04
#define VK_BACKSPACE 0x05
#define VK_TAB 0x06
#define VK_BACKTAB 0x07
#define VK_NEWLINE 0x08
#define VK_SHIFT 0x09
#define VK_CTRL 0x0A
#define VK_ALT 0x0B
#define VK_ALTGRAF 0x0C
#define VK_PAUSE 0x0D
#define VK_CAPSLOCK 0x0E
#define VK_ESC 0x0F
#define VK_SPACE 0x10
#define VK_PAGEUP 0x11
#define VK_PAGEDOWN 0x12
#define VK_END 0x13
#define VK_HOME 0x14
#define VK_LEFT 0x15
#define VK_UP 0x16
#define VK_RIGHT 0x17
#define VK_DOWN 0x18
#define VK_INSERT 0x1A
#define VK_DELETE 0x1B
#define VK_ENTER 0x1E
#define VK_F1 0x20
#define VK_F2 0x21
#define VK_F3 0x22
#define VK_F4 0x23
#define VK_F5 0x24
#define VK_F6 0x25
#define VK_F7 0x26
#define VK_F8 0x27
#define VK_F9 0x28
#define VK_F10 0x29
#define VK_F11 0x2A
#define VK_F12 0x2B

/* ---- Resources -------------------------------------------------------------------------- */

#define RT_POINTER 1
#define RT_BITMAP 2
#define RT_MENU 3
#define RT_DIALOG 4
#define RT_STRING 5
#define RT_ACCELTABLE 8

/* Strings of the STRINGTABLE: the text of string `id`, cut to fit `buffer_length` bytes with
   its zero; the result is its length (0 when there is none). */
LONG APIENTRY WinLoadString(HAB hab, HMODULE module, ULONG id, LONG buffer_length, PSZ buffer);

/* ---- Accelerator tables ------------------------------------------------------------------ */
/* A key of a frame's table (FCF_ACCELTABLE loads the table of the frame's resource ID, or
   WinSetAccelTable gives it one; frame NULLHANDLE: the queue's, for all its windows) reaches
   the frame as WM_COMMAND (cmd; CMDSRC_ACCELERATOR, FALSE), or WM_SYSCOMMAND or WM_HELP, in
   place of the WM_CHAR, as WinGetMsg and WinPeekMsg take it from the queue. A key whose
   command is a disabled item of the frame's menu stays a key. AF_CHAR keys with AF_CONTROL or
   AF_ALT match letters of either case. */
#define AF_CHAR 0x0001
#define AF_VIRTUALKEY 0x0002
#define AF_SHIFT 0x0008
#define AF_CONTROL 0x0010
#define AF_ALT 0x0020
#define AF_LONEKEY 0x0040 /* on the key's release with nothing pressed between (a lone Alt) */
#define AF_SYSCOMMAND 0x0100
#define AF_HELP 0x0200

typedef struct _ACCEL {
    USHORT fs;
    USHORT key;
    USHORT cmd;
} ACCEL, *PACCEL;

typedef struct _ACCELTABLE {
    USHORT cAccel;
    USHORT codepage;
    ACCEL aaccel[1];
} ACCELTABLE, *PACCELTABLE;

HACCEL APIENTRY WinLoadAccelTable(HAB hab, HMODULE module, ULONG id);
HACCEL APIENTRY WinCreateAccelTable(HAB hab, PACCELTABLE table);
BOOL APIENTRY WinDestroyAccelTable(HACCEL accel);
BOOL APIENTRY WinSetAccelTable(HAB hab, HACCEL accel, HWND frame);
HACCEL APIENTRY WinQueryAccelTable(HAB hab, HWND frame);
/* Turns `qmsg`, a WM_CHAR for `hwnd`, into the command of its key in `accel`: TRUE if so. */
BOOL APIENTRY WinTranslateAccel(HAB hab, HWND hwnd, HACCEL accel, PQMSG qmsg);

/* ---- Errors (WinGetLastError: severity in the high 16 bits, code in the low) ------------- */

#define SEVERITY_NOERROR 0x0000
#define SEVERITY_WARNING 0x0004
#define SEVERITY_ERROR 0x0008
#define SEVERITY_SEVERE 0x000C
#define ERRORIDERROR(id) ((USHORT)(id))

#define PMERR_OK 0x0000
#define PMERR_INVALID_HWND 0x1001
#define PMERR_INVALID_HMQ 0x1002
#define PMERR_PARAMETER_OUT_OF_RANGE 0x1003
#define PMERR_INVALID_HAB 0x1004
#define PMERR_INVALID_HPTR 0x1005
#define PMERR_INVALID_PARAMETER 0x1006
#define PMERR_NOT_IN_A_PM_SESSION 0x1007
#define PMERR_MSG_QUEUE_ALREADY_EXISTS 0x1008
#define PMERR_NO_MSG_QUEUE 0x1009
#define PMERR_WINDOW_NOT_OWNED 0x100A
#define PMERR_QUEUE_FULL 0x100B
#define PMERR_RESOURCE_NOT_FOUND 0x100C
#define PMERR_INVALID_RESOURCE_FORMAT 0x100D
#define PMERR_CLASS_NOT_FOUND 0x100E
#define PMERR_SEND_TOO_DEEP 0x100F
#define PMERR_RECEIVER_GONE 0x1010
#define PMERR_NO_DISPLAY 0x1011
#define PMERR_ALREADY_INITIALIZED 0x1012
#define PMERR_NO_ANSWER 0x1013 /* another program did not answer in time */
#define PMERR_HANDLE_TABLE_FULL 0x1014
#define PMERR_INVALID_HACCEL 0x1015

/* Kernel service results. */
#define NO_ERROR 0
#define ERROR_INVALID_PARAMETER 87
#define ERROR_INVALID_FREQUENCY 395

/* ---- Kernel services (doscalls) --------------------------------------------------------- */

/* Sounds `frequency` hertz (1 to 32767) for `duration` milliseconds and returns when the tone
   has been heard. ERROR_INVALID_FREQUENCY at once for a frequency outside that range. */
APIRET APIENTRY DosBeep(ULONG frequency, ULONG duration);
/* Suspends the calling thread for `milliseconds`, to about a millisecond. */
APIRET APIENTRY DosSleep(ULONG milliseconds);

#ifdef __cplusplus
}
#endif

/* The calls, in headers of their own beside this one. */
#include "pm_drawing.h"
#include "pm_windows.h"

#endif /* PM_H */
