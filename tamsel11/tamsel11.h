/*
 * tamsel11.h - identifiers shared by TAMSEL11's code and its resource script.
 *
 * Included by the program after pm.h and by tamsel11.rc, so both agree on the menu template's
 * resource ID, the IDs of its items and the program's private message.
 */
#ifndef TAMSEL11_H
#define TAMSEL11_H

#define IDR_MAIN 1

#define IDM_MESSAGES 100
#define IDM_SEND 101
#define IDM_POST 102

#define WM_DEMO_BEEP (WM_USER + 1)

#endif /* TAMSEL11_H */
