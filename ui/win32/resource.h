/* Resource names shared by the program's code and its resource scripts. */
#pragma once

#define IDR_MAINICON "MAINICON"
#define IDR_STYLE_TYPE "VCLSTYLE"

#define IDC_EDIT1 100
#define IDC_LABEL1 101
