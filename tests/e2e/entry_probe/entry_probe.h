/* entry_probe.h - the identifiers shared by entry_probe.cpp and entry_probe.rc. */
#define IDD_PROBE 100
#define IDC_LABEL 101
#define IDC_TEXT 102
#define IDR_KEYS 1
#define IDM_FILL 200
#define IDS_FILL 1
