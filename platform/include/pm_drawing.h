/*
 * pm_drawing.h - painting, colours and text (library pmwin): the presentation spaces that
 * programs draw their own windows with.
 *
 * Part of pm.h, which includes it with the window services' calls (pm_windows.h); a program
 * includes pm.h, where the types these calls use are.
 */
#ifndef PM_DRAWING_H
#define PM_DRAWING_H

#include "pm.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Painting, colours and text ---------------------------------------------------------- */
/* A presentation space (HPS) draws into one window, in its own coordinates: the origin at the
   lower-left corner, x to the right, y upwards, one unit a pixel. What it draws is clipped to
   the window, and inside WM_PAINT (WinBeginPaint .. WinEndPaint) to the part that needs
   painting. Points given to the Gpi calls are inclusive: a line from (0,0) to (9,0) sets ten
   pixels, a box to the corner (9,9) covers 10 x 10. RECTL areas exclude xRight and yTop. */

HPS APIENTRY WinBeginPaint(HWND hwnd, HPS hps, PRECTL update); /* validates the window */
BOOL APIENTRY WinEndPaint(HPS hps);
HPS APIENTRY WinGetPS(HWND hwnd); /* outside WM_PAINT: the whole window */
BOOL APIENTRY WinReleasePS(HPS hps);

/* Colours: an index below, or, after GpiCreateLogColorTable(hps, 0, LCOLF_RGB, 0, 0, NULL),
   a value 0xRRGGBB (the indexes below 0 keep their meaning). */
#define CLR_FALSE (-5L)
#define CLR_TRUE (-4L)
#define CLR_DEFAULT (-3L)
#define CLR_WHITE (-2L)
#define CLR_BLACK (-1L)
#define CLR_BACKGROUND 0L
#define CLR_BLUE 1L
#define CLR_RED 2L
#define CLR_PINK 3L
#define CLR_GREEN 4L
#define CLR_CYAN 5L
#define CLR_YELLOW 6L
#define CLR_NEUTRAL 7L
#define CLR_DARKGRAY 8L
#define CLR_DARKBLUE 9L
#define CLR_DARKRED 10L
#define CLR_DARKPINK 11L
#define CLR_DARKGREEN 12L
#define CLR_DARKCYAN 13L
#define CLR_BROWN 14L
#define CLR_PALEGRAY 15L

#define RGB_BLACK 0x00000000L
#define RGB_BLUE 0x000000FFL
#define RGB_GREEN 0x0000FF00L
#define RGB_CYAN 0x0000FFFFL
#define RGB_RED 0x00FF0000L
#define RGB_PINK 0x00FF00FFL
#define RGB_YELLOW 0x00FFFF00L
#define RGB_WHITE 0x00FFFFFFL

#define LCOL_RESET 0x0001L
#define LCOLF_INDRGB 1L /* accepted for the reset only: no table of one's own */
#define LCOLF_CONSECRGB 2L
#define LCOLF_RGB 3L

#define GPI_ERROR 0L
#define GPI_OK 1L

#define DRO_FILL 1L
#define DRO_OUTLINE 2L
#define DRO_OUTLINEFILL 3L

#define DT_QUERYEXTENT 0x0002UL /* WinDrawText only measures: rect becomes the text's extent */
#define DT_TEXTATTRS 0x0040UL   /* the presentation space's colours, not the arguments' */
#define DT_ERASERECT 0x8000UL   /* fill the rectangle with the background colour first */

BOOL APIENTRY WinFillRect(HPS hps, const RECTL *rect, LONG color);
/* Draws text in a rectangle as the DT_ flags say (left, centre or right; top, middle or
   bottom; DT_MNEMONIC, DT_HALFTONE, DT_ERASERECT). count -1: the text is zero-terminated. With
   DT_WORDBREAK it draws the words that fit on one line. Returns the characters drawn (with
   DT_WORDBREAK, with the spaces after them), so a loop can draw the rest lower down. */
LONG APIENTRY WinDrawText(HPS hps, LONG count, PCCH text, PRECTL rect, LONG fore, LONG back, ULONG flags);

BOOL APIENTRY GpiCreateLogColorTable(HPS hps, ULONG options, LONG format, LONG start, LONG count,
                                     PLONG table);
BOOL APIENTRY GpiSetColor(HPS hps, LONG color);
LONG APIENTRY GpiQueryColor(HPS hps);
BOOL APIENTRY GpiSetBackColor(HPS hps, LONG color);
LONG APIENTRY GpiQueryBackColor(HPS hps);
BOOL APIENTRY GpiMove(HPS hps, const POINTL *point);
BOOL APIENTRY GpiQueryCurrentPosition(HPS hps, PPOINTL point);
LONG APIENTRY GpiLine(HPS hps, const POINTL *end); /* from the current position; moves it */
/* A box between the current position and `corner`, both inside it; its corners rounded as
   a quarter of an ellipse `hround` across and `vround` up (0, 0: square). */
LONG APIENTRY GpiBox(HPS hps, LONG control, const POINTL *corner, LONG hround, LONG vround);
/* Text with its baseline at the point (at the current position); the current position moves
   to the end of the text. Drawn in the colour of GpiSetColor, over what is there. */
LONG APIENTRY GpiCharStringAt(HPS hps, const POINTL *start, LONG count, PCCH text);
LONG APIENTRY GpiCharString(HPS hps, LONG count, PCCH text);
/* Fills the whole presentation space (its window) with one colour. */
BOOL APIENTRY GpiErase(HPS hps);

#ifdef __cplusplus
}
#endif

#endif /* PM_DRAWING_H */
