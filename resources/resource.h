/* resource.h - resource ids of M42.EXE, shared by the resource scripts and
 * the code. */
#ifndef M42_RESOURCE_H
#define M42_RESOURCE_H

/* String table */
#define IDS_TITLE 1           /* title of the main dialog and of every message box */
#define IDS_INSTALL_SUBPATH 2 /* default install directory below the Windows drive */
#define IDS_SOURCE_DIR 3      /* the game's files; made the current directory */

/* Icon */
#define IDI_M42 1

/* Main dialog DLG_MAIN */
#define IDC_PLAY 100
#define IDC_INSTALL 200 /* reads "Uninstall" while the game is installed */
#define IDC_EXIT 300

/* Named resources. The scripts name them bare (DLG_MAIN DIALOG ...); the code
 * asks for them by these strings. */
#if defined(__cplusplus) && !defined(RC_INVOKED)
inline constexpr wchar_t kMainDialog[] = L"DLG_MAIN";
inline constexpr wchar_t kSelectDialog[] = L"DLG_SELECT";
inline constexpr wchar_t kInstallDialog[] = L"DLG_INST";
inline constexpr wchar_t kBackgroundPicture[] = L"BACKCG";
#endif

#endif
