// The few Windows types and calls the module uses. On Windows these come from
// the system headers; here the stand-in host runtime answers them.
#pragma once

#include <cstdint>

typedef int BOOL;
typedef unsigned long DWORD;
typedef unsigned long ULONG;
typedef unsigned int UINT;
typedef void* LPVOID;
typedef struct HINSTANCE__* HINSTANCE;
typedef struct HWND__* HWND;
typedef const char* LPCSTR;
typedef char* LPSTR;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define MB_OK 0x00000000u
#define IDOK 1

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

// VGF_EXPORT: a C function of the module's export table. VGF_EXPORT_CPP: a
// C++ function exported under its decorated name. VGF_ENTRY_POINT: the
// module's entry point.
#if defined(_WIN32)
#define WINAPI __stdcall
// The module-definition file names the exports exactly; a C++ function gets
// the host's decorated name there, not the compiler's. The system calls the
// entry point itself, so it is not exported.
#define VGF_EXPORT extern "C" __declspec(dllexport)
#define VGF_EXPORT_CPP
#define VGF_ENTRY_POINT extern "C"
#else
#define WINAPI
#define VGF_EXPORT extern "C" __attribute__((visibility("default")))
#define VGF_EXPORT_CPP __attribute__((visibility("default")))
// The stand-in's plug-in loader looks the entry point up and calls it.
#define VGF_ENTRY_POINT extern "C" __attribute__((visibility("default")))
#endif

// Modal message box; blocks until dismissed and returns the button pressed.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
// The window that owns the application's current modal dialogs.
HWND GetActiveWindow();
// One line of text to the debugger's output channel.
void OutputDebugStringA(LPCSTR text);
// Copies the string resource `id` of module `instance` into `buffer` (at most
// `bufferMax` - 1 characters and a zero). Returns the number of characters
// copied, 0 when there is no such string.
int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax);
// Registers the common controls of the shell for this process.
void InitCommonControls();
