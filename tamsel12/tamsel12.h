/*
 * tamsel12.h - identifiers shared by TAMSEL12's code and its resource script.
 *
 * The program itself uses only IDD_MAIN, IDR_ICON and IDR_MENU; the bitmap and item IDs are
 * the script's. The bitmap IDs must agree with the "#1001" and "#1002" texts of the menu's
 * bitmap items.
 */
#ifndef TAMSEL12_H
#define TAMSEL12_H

#define IDD_MAIN 500
#define IDR_ICON 1
#define IDR_MENU 10

#define IDB_BITMAP1 1001
#define IDB_BITMAP2 1002

#define IDM_SUBMENU 100
#define IDM_ITEM 200

#endif /* TAMSEL12_H */
