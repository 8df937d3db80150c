// The operating-system services tobrin uses, under their Windows names.
//
// Built for Windows this is <windows.h>: every call below is the system's
// own. Elsewhere this header declares the subset the program needs, with the
// Windows types, constants and behaviour the program relies on: the text
// calls are served over the text work of text/ (emulation/strings.cpp), and
// the other calls by the Win32 emulation over the desktop chosen at start-up
// (see emulation/win32_emulation.h).
#pragma once

#include "text/unit.h"

#include <type_traits>

#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// A UTF-16 string literal of the platform's 16-bit character type.
#define WTEXT(s) L##s

#else // !_WIN32

#include <cstddef>
#include <cstdint>

#define WINAPI
#define WTEXT(s) u##s

typedef int BOOL;
typedef int INT;
typedef unsigned int UINT;
typedef short SHORT;
typedef std::uint16_t WORD;
typedef std::uint32_t DWORD;
typedef std::size_t SIZE_T;
typedef char CHAR;
typedef char16_t WCHAR;
typedef CHAR* LPSTR;
typedef const CHAR* LPCSTR;
typedef const CHAR* LPCCH;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef const WCHAR* LPCWCH;
typedef BOOL* LPBOOL;
typedef void* LPVOID;
typedef void* HANDLE;
typedef HANDLE HGLOBAL;
typedef struct HWND__* HWND;
typedef struct HINSTANCE__* HINSTANCE;

#define TRUE 1
#define FALSE 0

#define CF_TEXT 1
#define CF_BITMAP 2
#define CF_UNICODETEXT 13

#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)

#define MB_OK 0x00000000
#define MB_ICONERROR 0x00000010
#define MB_ICONQUESTION 0x00000020
#define MB_ICONWARNING 0x00000030
#define MB_ICONINFORMATION 0x00000040
#define MB_ICONMASK 0x000000F0
#define IDOK 1

#define VK_SCROLL 0x91

#define CP_ACP 0
#define CP_UTF8 65001
#define WC_NO_BEST_FIT_CHARS 0x00000400

// Text calls, over the text work of text/ (emulation/strings.cpp).

// Length in bytes up to the terminator; 0 for a null pointer.
int lstrlenA(LPCSTR lpString);
// Length in UTF-16 units up to the terminator; 0 for a null pointer.
int lstrlenW(LPCWSTR lpString);
// Copies the text and its terminator; returns the destination.
LPSTR lstrcpyA(LPSTR lpString1, LPCSTR lpString2);
LPWSTR lstrcpyW(LPWSTR lpString1, LPCWSTR lpString2);
// Appends the second text to the first; returns the destination.
LPSTR lstrcatA(LPSTR lpString1, LPCSTR lpString2);
LPWSTR lstrcatW(LPWSTR lpString1, LPCWSTR lpString2);
// Compares unit by unit (bytes as unsigned); <0, 0 or >0 like strcmp.
int lstrcmpA(LPCSTR lpString1, LPCSTR lpString2);
int lstrcmpW(LPCWSTR lpString1, LPCWSTR lpString2);

// Formats into lpOut (at most 1,024 units with the terminator, as on
// Windows) and returns the number of units written without the terminator.
// Understands %d, %u, %x with an optional zero-padded width (%04x), %s of a
// wide text, %hs of a narrow one (widened byte by byte as Windows-1252),
// %c and %%.
int wsprintfW(LPWSTR lpOut, LPCWSTR lpFmt, ...);

// Code pages. The ANSI code page is the desktop's; the conversion itself is
// text work (text/codepage.h).

// The ANSI code page, the one the desktop's 8-bit clipboard text carries:
// Windows-1252 (1252) on the folder desktop, ISO 8859-1 (28591) on X11, UTF-8
// (65001) on Wayland (the test desktop can be set to any of them).
UINT GetACP(void);

// UTF-16 to CP_ACP (the code page GetACP names), 1252, 28591 or CP_UTF8, with
// the Windows contract:
// cchWideChar -1 converts through the terminator; cbMultiByte 0 returns the
// size needed; too small a buffer returns 0. For 1252 and 28591 each unit that
// has no byte becomes the default character (lpDefaultChar, else "?"; a
// surrogate pair gives two) and *lpUsedDefaultChar tells whether that
// happened. No best-fit substitutes are ever made, with or without
// WC_NO_BEST_FIT_CHARS.
int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWCH lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCCH lpDefaultChar,
                        LPBOOL lpUsedDefaultChar);

// Whether WideCharToMultiByte converts to the code page: 1252, 28591 and
// CP_UTF8.
BOOL IsValidCodePage(UINT CodePage);

// Desktop services, served by the current emulation and its desktop.

SHORT GetKeyState(int nVirtKey);
int MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType);
void OutputDebugStringW(LPCWSTR lpOutputString);
void Sleep(DWORD dwMilliseconds);

int GetPriorityClipboardFormat(UINT* paFormatPriorityList, int cFormats);
BOOL OpenClipboard(HWND hWndNewOwner);
BOOL CloseClipboard(void);
BOOL EmptyClipboard(void);
HANDLE GetClipboardData(UINT uFormat);
HANDLE SetClipboardData(UINT uFormat, HANDLE hMem);

HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes);
// Resizes an unlocked block (with GMEM_MOVEABLE it may move): returns its
// handle, or null when it cannot be done, the block then staying as it was.
// Growing with GMEM_ZEROINIT zero-fills the new part.
HGLOBAL GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags);
LPVOID GlobalLock(HGLOBAL hMem);
BOOL GlobalUnlock(HGLOBAL hMem);
SIZE_T GlobalSize(HGLOBAL hMem);
HGLOBAL GlobalFree(HGLOBAL hMem);

#endif // _WIN32

// The text work's UTF-16 unit is the system's.
static_assert(std::is_same_v<WCHAR, tobrin::Utf16Unit>, "text/unit.h must name WCHAR's type");

// The bits of a GetKeyState result, which Windows gives no names: the key is
// held down; its toggle (for a lock key, its light) is on.
#define KEY_STATE_DOWN 0x8000
#define KEY_STATE_TOGGLED 0x0001
