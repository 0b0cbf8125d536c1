/*
 * tamsel14.h - identifiers shared by TAMSEL14's code and its resource script.
 */
#ifndef TAMSEL14_H
#define TAMSEL14_H

#define IDR_MAIN 1          /* the frame's menu bar and its keys */

#define IDM_TIMER 100       /* "~Timer" pull-down */
#define IDM_START 101
#define IDM_STOP 102
#define IDM_NEW 103         /* a new count: asks first, with a message box; Ctrl+N */
#define IDM_EXIT 104
#define IDM_HELP 110        /* "~Help" pull-down */
#define IDM_ABOUT 111       /* a message box, no dialog template */

#define ID_TIMER 1          /* the one timer of the client window */

#define IDS_HEADING 1       /* strings of the string table */
#define IDS_QUESTION 2      /* a format: the count goes in place of %lu */
#define IDS_ABOUT 3

#endif /* TAMSEL14_H */
