/*
 * tamsel13.h - identifiers shared by TAMSEL13's code and its resource script.
 */
#ifndef TAMSEL13_H
#define TAMSEL13_H

#define IDR_MAIN 1          /* the frame's menu bar */

#define IDM_OPTIONS 100     /* "~Options" pull-down */
#define IDM_BEEP 101        /* checked: a click in the window beeps */
#define IDM_LOCK 102        /* checked: "~Beep on click" is greyed and cannot change */
#define IDM_EXIT 103
#define IDM_HELP 110        /* "~Help" pull-down */
#define IDM_ABOUT 111

#define IDD_ABOUT 200       /* the About dialog */
#define IDC_NAME 201        /* its two lines of text */
#define IDC_LINE 202

#endif /* TAMSEL13_H */
