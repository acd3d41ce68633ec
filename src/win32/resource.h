// Resource and command identifiers of the Windows front end.
#pragma once

#define IDI_KORRIMO 1
#define IDI_ABOUT 2
#define IDD_FORM1 200
#define IDD_ABOUT 201
#define IDD_INPUT 202
#define IDD_PROGRESS 203

// The menu items' ids are the core's menu table's (core/menu/menu_table.h).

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
