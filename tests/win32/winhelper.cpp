// A test helper for the Windows program, run under Wine (or on Windows) by
// the end-to-end tests; it is built with the tests and never shipped.
//
//   winhelper hold SECONDS [READY]
//                               keeps a process alive (see below), at most SECONDS;
//                               creates the file READY once the desktop is up
//   winhelper set [FMT=DATA]... empties the clipboard and places each format
//   winhelper dump              prints every format the clipboard offers
//   winhelper acp               prints the ANSI code page's number
//   winhelper box CAPTION MS    waits up to MS milliseconds for a message box with
//                               that caption, prints its text and presses OK
//   winhelper scroll-lock down|up
//                               presses Scroll Lock or lets it go, as the keyboard
//                               would (a press and a release toggle it)
//   winhelper key-state         prints what a new process reads of Scroll Lock:
//                               GetKeyState and GetAsyncKeyState, four hex digits each
//
// FMT is a number (13), a standard name (CF_TEXT, CF_UNICODETEXT) or any
// other name, which is registered. DATA is "hex:" and the block's bytes in
// hexadecimal, taken as they are (no terminator is added), or "text:" and a
// text that is placed as UTF-16 with its terminator.
//
// dump prints one line per format, "NUMBER NAME SIZE HEX": the block's size
// and, for the text formats, the bytes up to their first terminator
// (excluded), for the others every byte. Lines end in LF.
//
// box prints the box's text exactly, in UTF-8, without a line end, and then
// closes the box. Exit status: 0 on success, 1 on a failure, 2 when no box
// came; errors go to standard error.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// How often box looks for the window.
#define BOX_POLL_MS 20

std::string Utf8(const wchar_t* psz, int cch) {
    if (cch == 0)
        return std::string();
    int cb = WideCharToMultiByte(CP_UTF8, 0, psz, cch, NULL, 0, NULL, NULL);
    std::string s(static_cast<size_t>(cb > 0 ? cb : 0), '\0');
    if (cb > 0)
        WideCharToMultiByte(CP_UTF8, 0, psz, cch, s.data(), cb, NULL, NULL);
    return s;
}

void Fail(const char* pszWhat) {
    std::fprintf(stderr, "winhelper: %s (error %lu)\n", pszWhat,
                 static_cast<unsigned long>(GetLastError()));
}

UINT FormatFromName(const std::wstring& name) {
    if (name == L"CF_TEXT")
        return CF_TEXT;
    if (name == L"CF_OEMTEXT")
        return CF_OEMTEXT;
    if (name == L"CF_UNICODETEXT")
        return CF_UNICODETEXT;
    if (name == L"CF_LOCALE")
        return CF_LOCALE;
    if (!name.empty() && name.find_first_not_of(L"0123456789") == std::wstring::npos)
        return static_cast<UINT>(std::wcstoul(name.c_str(), NULL, 10));
    return RegisterClipboardFormatW(name.c_str());
}

std::string FormatName(UINT uFormat) {
    switch (uFormat) {
    case CF_TEXT:
        return "CF_TEXT";
    case CF_BITMAP:
        return "CF_BITMAP";
    case CF_OEMTEXT:
        return "CF_OEMTEXT";
    case CF_DIB:
        return "CF_DIB";
    case CF_UNICODETEXT:
        return "CF_UNICODETEXT";
    case CF_LOCALE:
        return "CF_LOCALE";
    case CF_DIBV5:
        return "CF_DIBV5";
    }
    wchar_t szName[256];
    int cch = GetClipboardFormatNameW(uFormat, szName, 256);
    if (cch <= 0) {
        char szNumber[16];
        std::snprintf(szNumber, sizeof(szNumber), "#%u", uFormat);
        return szNumber;
    }
    // Names go on one line with spaces as separators.
    std::string name = Utf8(szName, cch);
    for (char& c : name)
        if (c == ' ')
            c = '_';
    return name;
}

bool ParseHex(const std::wstring& hex, std::vector<unsigned char>* pBytes) {
    if (hex.size() % 2 != 0)
        return false;
    for (size_t i = 0; i < hex.size(); i += 2) {
        wchar_t sz[3] = {hex[i], hex[i + 1], 0};
        wchar_t* pEnd = NULL;
        unsigned long v = std::wcstoul(sz, &pEnd, 16);
        if (*pEnd != 0)
            return false;
        pBytes->push_back(static_cast<unsigned char>(v));
    }
    return true;
}

// Opens the clipboard, retrying for a while: the program under test or the
// system may hold it for a moment.
bool OpenClipboardPatiently() {
    for (int i = 0; i < 100; ++i) {
        if (OpenClipboard(NULL))
            return true;
        Sleep(20);
    }
    Fail("cannot open the clipboard");
    return false;
}

int Hold(int cSeconds, const wchar_t* pszReady) {
    // Wine empties the clipboard when the last process of the prefix ends,
    // and the desktop window is what a process needs to keep it alive; this
    // one stays in between the runs of the program under test.
    GetDesktopWindow();
    if (pszReady) {
        // Said only once the desktop (and the clipboard service with it) has
        // come up and the clipboard has been open once: a test that starts
        // before that races with the service's start.
        if (!OpenClipboardPatiently())
            return 1;
        CloseClipboard();
        HANDLE hFile = CreateFileW(pszReady, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, NULL);
        if (hFile == INVALID_HANDLE_VALUE) {
            Fail("cannot create the ready file");
            return 1;
        }
        CloseHandle(hFile);
    }
    Sleep(static_cast<DWORD>(cSeconds) * 1000);
    return 0;
}

int Set(int argc, wchar_t** argv) {
    struct Item {
        UINT uFormat;
        std::vector<unsigned char> bytes;
    };
    std::vector<Item> items;
    for (int i = 0; i < argc; ++i) {
        std::wstring arg = argv[i];
        size_t eq = arg.find(L'=');
        if (eq == std::wstring::npos) {
            std::fprintf(stderr, "winhelper: expected FORMAT=DATA\n");
            return 1;
        }
        Item item;
        item.uFormat = FormatFromName(arg.substr(0, eq));
        std::wstring data = arg.substr(eq + 1);
        if (data.rfind(L"hex:", 0) == 0) {
            if (!ParseHex(data.substr(4), &item.bytes)) {
                std::fprintf(stderr, "winhelper: bad hexadecimal data\n");
                return 1;
            }
        } else if (data.rfind(L"text:", 0) == 0) {
            std::wstring text = data.substr(5);
            // The platform's UTF-16 text, unit by unit, little-endian.
            for (size_t k = 0; k <= text.size(); ++k) {
                unsigned u = k < text.size() ? static_cast<unsigned>(text[k]) : 0u;
                item.bytes.push_back(static_cast<unsigned char>(u & 0xFF));
                item.bytes.push_back(static_cast<unsigned char>(u >> 8));
            }
        } else {
            std::fprintf(stderr, "winhelper: DATA must start with hex: or text:\n");
            return 1;
        }
        if (item.uFormat == 0) {
            Fail("unknown format");
            return 1;
        }
        items.push_back(item);
    }
    if (!OpenClipboardPatiently())
        return 1;
    int status = 0;
    if (!EmptyClipboard()) {
        Fail("EmptyClipboard");
        status = 1;
    }
    for (const Item& item : items) {
        // A block of no bytes cannot be allocated; one byte stands for it.
        SIZE_T cb = item.bytes.empty() ? 1 : item.bytes.size();
        HGLOBAL hMem = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, cb);
        unsigned char* p = hMem ? static_cast<unsigned char*>(GlobalLock(hMem)) : NULL;
        if (!p) {
            Fail("GlobalAlloc");
            status = 1;
            continue;
        }
        if (!item.bytes.empty())
            std::memcpy(p, item.bytes.data(), item.bytes.size());
        GlobalUnlock(hMem);
        if (!SetClipboardData(item.uFormat, hMem)) {
            Fail("SetClipboardData");
            GlobalFree(hMem);
            status = 1;
        }
    }
    if (!CloseClipboard()) {
        Fail("CloseClipboard");
        status = 1;
    }
    return status;
}

int Dump() {
    if (!OpenClipboardPatiently())
        return 1;
    std::string out;
    for (UINT uFormat = EnumClipboardFormats(0); uFormat != 0;
         uFormat = EnumClipboardFormats(uFormat)) {
        HANDLE hData = GetClipboardData(uFormat);
        const unsigned char* p =
            hData ? static_cast<const unsigned char*>(GlobalLock(hData)) : NULL;
        SIZE_T cb = p ? GlobalSize(hData) : 0;
        SIZE_T cbShown = cb;
        if (p && (uFormat == CF_TEXT || uFormat == CF_OEMTEXT)) {
            cbShown = 0;
            while (cbShown < cb && p[cbShown] != 0)
                ++cbShown;
        } else if (p && uFormat == CF_UNICODETEXT) {
            cbShown = 0;
            while (cbShown + 1 < cb && (p[cbShown] != 0 || p[cbShown + 1] != 0))
                cbShown += 2;
        }
        char szHead[300];
        std::snprintf(szHead, sizeof(szHead), "%u %s %lu ", uFormat, FormatName(uFormat).c_str(),
                      static_cast<unsigned long>(cb));
        out += szHead;
        if (!p)
            out += "-";
        for (SIZE_T i = 0; i < cbShown; ++i) {
            char szByte[3];
            std::snprintf(szByte, sizeof(szByte), "%02x", p[i]);
            out += szByte;
        }
        out += "\n";
        if (p)
            GlobalUnlock(hData);
    }
    CloseClipboard();
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

// EnumChildWindows callback: stores in *lParam the first static control that
// shows text rather than an icon.
BOOL CALLBACK FindTextControl(HWND hChild, LPARAM lParam) {
    wchar_t szClass[16];
    if (GetClassNameW(hChild, szClass, 16) == 0 || lstrcmpiW(szClass, L"Static") != 0)
        return TRUE;
    LONG style = GetWindowLongW(hChild, GWL_STYLE);
    if ((style & SS_TYPEMASK) == SS_ICON)
        return TRUE;
    *reinterpret_cast<HWND*>(lParam) = hChild;
    return FALSE;
}

int Box(const wchar_t* pszCaption, int cMilliseconds) {
    HWND hBox = NULL;
    for (int waited = 0; !hBox; waited += BOX_POLL_MS) {
        // A message box is a dialog, of the system class "#32770".
        hBox = FindWindowW(L"#32770", pszCaption);
        if (hBox)
            break;
        if (waited >= cMilliseconds) {
            std::fprintf(stderr, "winhelper: no box came\n");
            return 2;
        }
        Sleep(BOX_POLL_MS);
    }
    // The text is on one of the box's static controls, the one that is not
    // its icon. Its id differs between systems, so it is looked up by kind.
    HWND hText = NULL;
    EnumChildWindows(hBox, FindTextControl, reinterpret_cast<LPARAM>(&hText));
    std::wstring text;
    if (hText) {
        // WM_GETTEXT reads another process's control, which GetWindowText
        // does not.
        LRESULT cch = SendMessageW(hText, WM_GETTEXTLENGTH, 0, 0);
        text.resize(static_cast<size_t>(cch) + 1);
        cch = SendMessageW(hText, WM_GETTEXT, static_cast<WPARAM>(cch + 1),
                           reinterpret_cast<LPARAM>(text.data()));
        text.resize(static_cast<size_t>(cch));
    }
    PostMessageW(hBox, WM_COMMAND, IDOK, 0);
    // Wait for the box to go, so that the next box of the same caption is
    // not mistaken for this one.
    for (int waited = 0; IsWindow(hBox); waited += BOX_POLL_MS) {
        if (waited >= cMilliseconds) {
            std::fprintf(stderr, "winhelper: the box did not close\n");
            return 1;
        }
        Sleep(BOX_POLL_MS);
    }
    if (!hText) {
        Fail("the box has no text control");
        return 1;
    }
    std::string utf8 = Utf8(text.data(), static_cast<int>(text.size()));
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    return 0;
}

// Scroll Lock pressed (bDown) or let go. The key goes through the system's
// input queue to a window of ours, as a keyboard's would, and the desktop's
// key state changes once the window's thread has taken the message: Wine
// drops input that no window takes, key state and all.
int ScrollLock(bool bDown) {
    HWND hWnd = CreateWindowExW(0, L"STATIC", L"winhelper keys", WS_OVERLAPPED | WS_VISIBLE, 0, 0,
                                16, 16, NULL, NULL, NULL, NULL);
    if (!hWnd) {
        Fail("CreateWindowExW");
        return 1;
    }
    SetForegroundWindow(hWnd);
    SetFocus(hWnd);
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = VK_SCROLL;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(VK_SCROLL, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = bDown ? 0 : KEYEVENTF_KEYUP;
    const UINT cSent = SendInput(1, &input, sizeof input);
    auto held = [] { return (GetAsyncKeyState(VK_SCROLL) & 0x8000) != 0; };
    for (int waited = 0; waited < 2000 && held() != bDown; waited += BOX_POLL_MS) {
        MSG msg;
        while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        Sleep(BOX_POLL_MS);
    }
    DestroyWindow(hWnd);
    if (cSent != 1 || held() != bDown) {
        Fail("Scroll Lock did not change");
        return 1;
    }
    return 0;
}

} // namespace

int main() {
    // Byte for byte: no CR added before each LF.
    _setmode(_fileno(stdout), _O_BINARY);
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 2) {
        std::fprintf(stderr, "usage: winhelper hold|set|dump|acp|box|scroll-lock|key-state ...\n");
        return 1;
    }
    std::wstring command = argv[1];
    if (command == L"hold" && (argc == 3 || argc == 4))
        return Hold(std::atoi(Utf8(argv[2], lstrlenW(argv[2])).c_str()),
                    argc == 4 ? argv[3] : NULL);
    if (command == L"set")
        return Set(argc - 2, argv + 2);
    if (command == L"dump" && argc == 2)
        return Dump();
    if (command == L"acp" && argc == 2) {
        std::printf("%u\n", GetACP());
        return 0;
    }
    if (command == L"scroll-lock" && argc == 3 &&
        (lstrcmpW(argv[2], L"down") == 0 || lstrcmpW(argv[2], L"up") == 0))
        return ScrollLock(lstrcmpW(argv[2], L"down") == 0);
    if (command == L"key-state" && argc == 2) {
        std::printf("%04x %04x\n",
                    static_cast<unsigned>(static_cast<USHORT>(GetKeyState(VK_SCROLL))),
                    static_cast<unsigned>(static_cast<USHORT>(GetAsyncKeyState(VK_SCROLL))));
        return 0;
    }
    if (command == L"box" && argc == 4)
        return Box(argv[2], std::atoi(Utf8(argv[3], lstrlenW(argv[3])).c_str()));
    std::fprintf(stderr, "winhelper: bad command line\n");
    return 1;
}
