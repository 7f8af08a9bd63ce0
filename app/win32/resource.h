// Numbers of the resources in Umbrex.rc, shared by the resource script and the program.
#pragma once

#define IDI_UMBREX 1
// The screen saver's name in the Screen Saver Settings dialog: string 1, by convention.
#define IDS_DESCRIPTION 1
#define IDD_SETTINGS 100
#define IDC_GIF 101
#define IDC_GIF_BROWSE 102
#define IDC_FOLDER 103
#define IDC_FOLDER_BROWSE 104
#define IDC_EVERY 105
#define IDC_SHUFFLE 106
#define IDC_FIT 107
#define IDC_STRETCH 108
#define IDC_SCALING 109
#define IDC_VERSION 110
#define IDC_PROBLEMS 111
#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
