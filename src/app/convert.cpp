// The clipboard transaction: copy the text out, escape it, and replace the
// clipboard's content only once the whole result is ready.

#include "app/convert.h"

#include "escape/escape.h"
#include "settings/settings.h"

#include <cstring>

namespace {

const WCHAR kTitle[] = PROGRAM_TITLE_W;

// No input unit yields more than 16 output units; inputs longer than this
// would give lengths beyond an int, which the report and the conversion to
// the ANSI code page count in.
constexpr SIZE_T kMaxInputUnits = (0x7FFFFFFF - 1024) / 16;

// Bytes for (n + extra) * scale, or 0 when that does not fit a SIZE_T.
SIZE_T BlockBytes(SIZE_T n, SIZE_T extra, SIZE_T scale) {
    if (n > static_cast<SIZE_T>(-1) / scale - extra)
        return 0;
    return (n + extra) * scale;
}

BOOL OpenClipboardPatiently() {
    for (int i = 0; i < OPEN_CLIPBOARD_TRIES; ++i) {
        // Retry: another program, often a clipboard manager reacting to the
        // copy the user has just made, may hold the clipboard for a moment.
        if (i > 0)
            Sleep(OPEN_CLIPBOARD_PAUSE_MS);
        if (OpenClipboard(NULL))
            return TRUE;
    }
    return FALSE;
}

// Copies the text of the clipboard's uFormat block into a fresh movable
// block with its terminator, and stores its length in *pn. The text ends at
// its first NUL or at the end of the block, whichever comes first: another
// program may have placed it without a terminator. Returns null (and leaves
// the clipboard's block unlocked) when there is no block, it cannot be locked,
// the text is empty or too long, or the copy cannot be allocated.
template <typename Unit> HGLOBAL CopyClipboardText(UINT uFormat, SIZE_T* pn) {
    *pn = 0;
    HANDLE hClip = GetClipboardData(uFormat);
    if (!hClip)
        return NULL;
    const Unit* pClip = static_cast<const Unit*>(GlobalLock(hClip));
    if (!pClip)
        return NULL;
    SIZE_T cchMax = GlobalSize(hClip) / sizeof(Unit);
    SIZE_T n = 0;
    while (n < cchMax && pClip[n] != 0)
        ++n;
    *pn = n;
    HGLOBAL hCopy = NULL;
    if (n > 0 && n <= kMaxInputUnits) {
        hCopy = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, (n + 1) * sizeof(Unit));
        Unit* pCopy = hCopy ? static_cast<Unit*>(GlobalLock(hCopy)) : NULL;
        if (pCopy) {
            std::memcpy(pCopy, pClip, n * sizeof(Unit));
            pCopy[n] = 0;
            GlobalUnlock(hCopy);
        } else if (hCopy) {
            GlobalFree(hCopy);
            hCopy = NULL;
        }
    }
    GlobalUnlock(hClip);
    return hCopy;
}

// The ANSI code page copy of the UTF-16 text pszText in a fresh movable block
// of k + 1 bytes, or null when it cannot be made. *pbUsedDefault tells whether
// a character had to be replaced by the default character.
HGLOBAL MakeAnsiCopy(LPCWSTR pszText, BOOL* pbUsedDefault) {
    *pbUsedDefault = FALSE;
    // A UTF-8 code page refuses the best-fit flag and the default character,
    // and can represent everything anyway.
    BOOL bUtf8 = GetACP() == CP_UTF8;
    DWORD dwFlags = bUtf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    int k = WideCharToMultiByte(CP_ACP, dwFlags, pszText, -1, NULL, 0, NULL, NULL);
    if (k <= 0)
        return NULL;
    HGLOBAL hAnsi = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<SIZE_T>(k) + 1);
    if (!hAnsi)
        return NULL;
    LPSTR pAnsi = static_cast<LPSTR>(GlobalLock(hAnsi));
    int cb = 0;
    if (pAnsi) {
        cb = WideCharToMultiByte(CP_ACP, dwFlags, pszText, -1, pAnsi, k, NULL,
                                 bUtf8 ? NULL : pbUsedDefault);
        GlobalUnlock(hAnsi);
    }
    if (cb <= 0) {
        GlobalFree(hAnsi);
        *pbUsedDefault = FALSE;
        return NULL;
    }
    return hAnsi;
}

// Shrinks the unlocked output block hOut to the cb bytes its text and
// terminator take, so that the clipboard keeps no more than that. Returns the
// block's handle: the old one, whole, when it cannot be shrunk.
HGLOBAL ShrinkToText(HGLOBAL hOut, SIZE_T cb) {
    HGLOBAL hSmall = GlobalReAlloc(hOut, cb, GMEM_MOVEABLE);
    return hSmall ? hSmall : hOut;
}

enum PlaceOutcome {
    PLACE_NOTHING,  // the clipboard keeps its content (nothing was emptied)
    PLACE_RESULT,   // the result is on the clipboard
    PLACE_RESTORED, // the result could not be placed; the original text is back
    PLACE_LOST,     // neither the result nor the original could be placed
};

// Replaces the open clipboard's content by the result: the ANSI copy hAnsi
// (may be null) as CF_TEXT, then hResult as uFormat. If the result cannot be
// placed, the original text hOriginal goes back as uFormat. Every block that
// the clipboard does not take over is freed, hOriginal included; *pbAnsiPlaced
// tells whether hAnsi was placed.
PlaceOutcome PlaceResult(HGLOBAL hAnsi, HGLOBAL hResult, UINT uFormat, HGLOBAL hOriginal,
                         BOOL* pbAnsiPlaced) {
    *pbAnsiPlaced = FALSE;
    if (!EmptyClipboard()) {
        if (hAnsi)
            GlobalFree(hAnsi);
        GlobalFree(hResult);
        GlobalFree(hOriginal);
        return PLACE_NOTHING;
    }
    if (hAnsi) {
        if (SetClipboardData(CF_TEXT, hAnsi))
            *pbAnsiPlaced = TRUE;
        else
            GlobalFree(hAnsi);
    }
    if (SetClipboardData(uFormat, hResult)) {
        GlobalFree(hOriginal);
        return PLACE_RESULT;
    }
    GlobalFree(hResult);
    *pbAnsiPlaced = FALSE;
    // Without its main format the result is incomplete: put the text back
    // as the user copied it, in the block the copy was made in.
    EmptyClipboard();
    if (SetClipboardData(uFormat, hOriginal))
        return PLACE_RESTORED;
    GlobalFree(hOriginal);
    return PLACE_LOST;
}

void ShowReport(LPCWSTR pszText, UINT uIcon) {
    if (bSilent == 0)
        MessageBoxW(NULL, pszText, kTitle, uIcon);
}

void ConvertUnicodeText() {
    SIZE_T n = 0;
    HGLOBAL hCopy = CopyClipboardText<WCHAR>(CF_UNICODETEXT, &n);
    SIZE_T cbOut = BlockBytes(n, 32, 32);
    HGLOBAL hOut = hCopy && cbOut ? GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, cbOut) : NULL;
    LPWSTR pOut = hOut ? static_cast<LPWSTR>(GlobalLock(hOut)) : NULL;
    LPCWSTR pCopy = pOut ? static_cast<LPCWSTR>(GlobalLock(hCopy)) : NULL;
    if (!pCopy) {
        if (hOut) {
            if (pOut)
                GlobalUnlock(hOut);
            GlobalFree(hOut);
        }
        if (hCopy)
            GlobalFree(hCopy);
        CloseClipboard();
        return;
    }

    BOOL bComplete = EscapeTextW(pCopy, pOut);
    GlobalUnlock(hCopy);
    if (!bComplete) {
        // Stopped on an unpaired surrogate (the escaper has said so): the
        // clipboard keeps the text as it was.
        GlobalUnlock(hOut);
        GlobalFree(hOut);
        GlobalFree(hCopy);
        CloseClipboard();
        return;
    }
    int m = lstrlenW(pOut);
    BOOL bUsedDefault = FALSE;
    HGLOBAL hAnsi = MakeAnsiCopy(pOut, &bUsedDefault);
    GlobalUnlock(hOut);
    hOut = ShrinkToText(hOut, (static_cast<SIZE_T>(m) + 1) * sizeof(WCHAR));

    BOOL bAnsiPlaced = FALSE;
    PlaceOutcome outcome = PlaceResult(hAnsi, hOut, CF_UNICODETEXT, hCopy, &bAnsiPlaced);
    BOOL bClosed = CloseClipboard();
    if (outcome != PLACE_RESULT || !bClosed)
        return;

    BOOL bLossy = !bAnsiPlaced || bUsedDefault;
    WCHAR szReport[128];
    wsprintfW(szReport, WTEXT("Iuput length: %d\r\nOutput length: %d\r\n%s\r\n"),
              static_cast<int>(n), m, bLossy ? WTEXT("CF_UNICODETEXT Only") : WTEXT("Success!"));
    ShowReport(szReport, bLossy ? MB_ICONWARNING : MB_ICONINFORMATION);
}

void ConvertAnsiText() {
    SIZE_T n = 0;
    HGLOBAL hCopy = CopyClipboardText<CHAR>(CF_TEXT, &n);
    SIZE_T cbOut = BlockBytes(n, 64, 16);
    HGLOBAL hOut = hCopy && cbOut ? GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, cbOut) : NULL;
    LPSTR pOut = hOut ? static_cast<LPSTR>(GlobalLock(hOut)) : NULL;
    LPCSTR pCopy = pOut ? static_cast<LPCSTR>(GlobalLock(hCopy)) : NULL;
    if (!pCopy) {
        if (hOut) {
            if (pOut)
                GlobalUnlock(hOut);
            GlobalFree(hOut);
        }
        if (hCopy)
            GlobalFree(hCopy);
        CloseClipboard();
        return;
    }

    EscapeTextA(pCopy, pOut);
    int m = lstrlenA(pOut);
    GlobalUnlock(hOut);
    GlobalUnlock(hCopy);
    hOut = ShrinkToText(hOut, static_cast<SIZE_T>(m) + 1);

    BOOL bAnsiPlaced = FALSE;
    PlaceOutcome outcome = PlaceResult(NULL, hOut, CF_TEXT, hCopy, &bAnsiPlaced);
    BOOL bClosed = CloseClipboard();
    if (outcome != PLACE_RESULT || !bClosed)
        return;

    WCHAR szReport[128];
    wsprintfW(szReport, WTEXT("Iuput length: %d\r\nOutput length: %d"), static_cast<int>(n), m);
    ShowReport(szReport, MB_ICONINFORMATION);
}

} // namespace

int WINAPI ConvertClipboard(HINSTANCE, HINSTANCE, LPSTR, int) {
    UINT aFormats[2] = {CF_UNICODETEXT, CF_TEXT};
    int format = GetPriorityClipboardFormat(aFormats, 2);
    if (format != CF_UNICODETEXT && format != CF_TEXT) {
        MessageBoxW(NULL, NO_TEXT_MESSAGE, kTitle, MB_ICONINFORMATION);
        return 1;
    }
    if (!OpenClipboardPatiently())
        return 1;
    if (format == CF_UNICODETEXT)
        ConvertUnicodeText();
    else
        ConvertAnsiText();
    return 1;
}
