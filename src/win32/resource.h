// Resource and command identifiers of the Windows front end.
#pragma once

#define IDI_KORRIMO 1
#define IDI_ABOUT 2
#define IDR_MENU 100
#define IDR_ACCEL 101
#define IDD_FORM1 200
#define IDD_ABOUT 201
#define IDD_INPUT 202
#define IDD_PROGRESS 203

// The menu items: each menu array's element index added to its base.
#define ID_FILEITEM 1000      // mnuFileItem 0..5
#define ID_FILEARRAY 1100     // mnuFileArray 1..: the recent-files entries
#define ID_EDITITEM 1050      // mnuEditItem 0..2
#define ID_AUTO 1060          // mnuAuto 0
#define ID_AUTODIR 1061       // mnuAutoDir 1
#define ID_FILTER 1062        // mnufilter 2
#define ID_ABOUT 1063         // mnuabout 3

// Controls.
#define IDC_TXTEDIT 10
#define IDC_LABEL1 11
#define IDC_LABEL2 12
#define IDC_LABEL3 13
#define IDC_LABEL4 14
#define IDC_LABEL5 15
#define IDC_LABEL6 16
#define IDC_LABEL7 17
#define IDC_DRIVE1 20
#define IDC_DIR1 21
#define IDC_FILE1 22
#define IDC_COMMAND1 23
#define IDC_COMMAND2 24
#define IDC_SHAPE1 25
#define IDC_IMAGE1 26
#define IDC_PROMPT 30
#define IDC_ANSWER 31
#define IDC_PROGRESSBAR 32
