// The clipboard transaction: copy the text out, escape it, and replace the
// clipboard's content only once the whole result is ready.

#include "app/convert.h"

#include "escape/escape.h"
#include "settings/settings.h"
#include "text/scan.h"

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
    // The text ends at its first NUL, looking at no more units than the block
    // has; looking one unit past the limit tells a text that is too long.
    const SIZE_T cchLook = cchMax < kMaxInputUnits + 1 ? cchMax : kMaxInputUnits + 1;
    SIZE_T n;
    if constexpr (sizeof(Unit) == 1)
        n = tobrin::BytesBeforeNul(pClip, cchLook);
    else
        n = tobrin::UnitsBeforeNul(pClip, cchLook);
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

// The ANSI code page copy of the UTF-16 text pszText of m units in a fresh
// movable block of k + 1 bytes, or null when it cannot be made.
// *pbUsedDefault tells whether a character had to be replaced by the default
// character.
HGLOBAL MakeAnsiCopy(LPCWSTR pszText, int m, BOOL* pbUsedDefault) {
    *pbUsedDefault = FALSE;
    // A UTF-8 code page refuses the best-fit flag and the default character,
    // and can represent everything anyway.
    BOOL bUtf8 = GetACP() == CP_UTF8;
    DWORD dwFlags = bUtf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    // The length is known: the text and its terminator are converted without
    // measuring them again.
    const int cch = m + 1;
    int k = WideCharToMultiByte(CP_ACP, dwFlags, pszText, cch, NULL, 0, NULL, NULL);
    if (k <= 0)
        return NULL;
    HGLOBAL hAnsi = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<SIZE_T>(k) + 1);
    if (!hAnsi)
        return NULL;
    LPSTR pAnsi = static_cast<LPSTR>(GlobalLock(hAnsi));
    int cb = 0;
    if (pAnsi) {
        cb = WideCharToMultiByte(CP_ACP, dwFlags, pszText, cch, pAnsi, k, NULL,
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

// Replaces the open clipboard's content by the result: the ANSI copy hAnsi
// (may be null) as CF_TEXT, then hResult as uFormat; then closes the
// clipboard. If the result cannot be placed, the original text hOriginal goes
// back as uFormat. Every block that the clipboard does not take over is freed,
// hOriginal included. Returns TRUE when the result is on the clipboard, with
// *pbAnsiPlaced telling whether hAnsi is too; otherwise *pbKept tells whether
// the clipboard still holds the text the user copied.
BOOL PlaceResultAndClose(HGLOBAL hAnsi, HGLOBAL hResult, UINT uFormat, HGLOBAL hOriginal,
                         BOOL* pbAnsiPlaced, BOOL* pbKept) {
    *pbAnsiPlaced = FALSE;
    *pbKept = TRUE;
    BOOL bPlaced = FALSE;
    if (!EmptyClipboard()) {
        // Nothing has changed: the clipboard keeps its content.
        if (hAnsi)
            GlobalFree(hAnsi);
        GlobalFree(hResult);
        GlobalFree(hOriginal);
    } else {
        if (hAnsi) {
            if (SetClipboardData(CF_TEXT, hAnsi))
                *pbAnsiPlaced = TRUE;
            else
                GlobalFree(hAnsi);
        }
        if (SetClipboardData(uFormat, hResult)) {
            GlobalFree(hOriginal);
            bPlaced = TRUE;
        } else {
            GlobalFree(hResult);
            *pbAnsiPlaced = FALSE;
            // Without its main format the result is incomplete: put the text
            // back as the user copied it, in the block the copy was made in.
            EmptyClipboard();
            if (!SetClipboardData(uFormat, hOriginal)) {
                GlobalFree(hOriginal);
                *pbKept = FALSE;
            }
        }
    }
    // A desktop that writes the clipboard out when it is closed may fail
    // here; it then keeps what it held when it was opened.
    if (!CloseClipboard()) {
        *pbKept = TRUE;
        return FALSE;
    }
    return bPlaced;
}

// The blocks of one conversion: the working copy of the clipboard's text and
// the output block, both locked.
template <typename Unit> struct Conversion {
    SIZE_T n; // the input length in units
    HGLOBAL hCopy;
    const Unit* pCopy;
    HGLOBAL hOut;
    Unit* pOut;
};

// Copies the clipboard's uFormat text and allocates an output block of
// (n + extra) * scale bytes, and locks both. Returns FALSE, with nothing left
// allocated, when the text is empty or any step fails.
template <typename Unit>
BOOL BeginConversion(UINT uFormat, SIZE_T extra, SIZE_T scale, Conversion<Unit>* pConv) {
    pConv->hCopy = CopyClipboardText<Unit>(uFormat, &pConv->n);
    SIZE_T cbOut = BlockBytes(pConv->n, extra, scale);
    pConv->hOut = pConv->hCopy && cbOut ? GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, cbOut) : NULL;
    pConv->pOut = pConv->hOut ? static_cast<Unit*>(GlobalLock(pConv->hOut)) : NULL;
    pConv->pCopy = pConv->pOut ? static_cast<const Unit*>(GlobalLock(pConv->hCopy)) : NULL;
    if (pConv->pCopy)
        return TRUE;
    if (pConv->pOut)
        GlobalUnlock(pConv->hOut);
    if (pConv->hOut)
        GlobalFree(pConv->hOut);
    if (pConv->hCopy)
        GlobalFree(pConv->hCopy);
    return FALSE;
}

// Shown also when the settings ask for silence, as the box for no text is:
// the run ends without a conversion.
void SayTooLong() {
    MessageBoxW(NULL, TOO_LONG_MESSAGE, kTitle, MB_ICONINFORMATION);
}

// Ends a conversion that could not begin: closes the clipboard, which keeps
// its text, and says so when the text was too long.
template <typename Unit> void AbandonConversion(const Conversion<Unit>& conv) {
    CloseClipboard();
    if (conv.n > kMaxInputUnits)
        SayTooLong();
}

void ShowReport(LPCWSTR pszText, UINT uIcon) {
    if (bSilent == 0)
        MessageBoxW(NULL, pszText, kTitle, uIcon);
}

// Shown also when the settings ask for silence: it is an error, not a report.
// Said only when it is true: a clipboard that refused even the user's text
// back gets no box that would claim it.
void SayNotChanged(BOOL bKept) {
    if (bKept)
        MessageBoxW(NULL, NOT_CHANGED_MESSAGE, kTitle, MB_ICONWARNING);
}

void ConvertUnicodeText() {
    Conversion<WCHAR> conv;
    if (!BeginConversion(CF_UNICODETEXT, 32, 32, &conv)) {
        AbandonConversion(conv);
        return;
    }
    BOOL bComplete = EscapeTextW(conv.pCopy, conv.pOut);
    GlobalUnlock(conv.hCopy);
    if (!bComplete) {
        // Stopped on an unpaired surrogate (the escaper has said so): the
        // clipboard keeps the text as it was.
        GlobalUnlock(conv.hOut);
        GlobalFree(conv.hOut);
        GlobalFree(conv.hCopy);
        CloseClipboard();
        return;
    }
    int m = lstrlenW(conv.pOut);
    BOOL bUsedDefault = FALSE;
    HGLOBAL hAnsi = MakeAnsiCopy(conv.pOut, m, &bUsedDefault);
    GlobalUnlock(conv.hOut);
    conv.hOut = ShrinkToText(conv.hOut, (static_cast<SIZE_T>(m) + 1) * sizeof(WCHAR));

    BOOL bAnsiPlaced = FALSE;
    BOOL bKept = TRUE;
    if (!PlaceResultAndClose(hAnsi, conv.hOut, CF_UNICODETEXT, conv.hCopy, &bAnsiPlaced, &bKept)) {
        SayNotChanged(bKept);
        return;
    }
    BOOL bLossy = !bAnsiPlaced || bUsedDefault;
    WCHAR szReport[128];
    wsprintfW(szReport, WTEXT("Iuput length: %d\r\nOutput length: %d\r\n%s\r\n"),
              static_cast<int>(conv.n), m,
              bLossy ? WTEXT("CF_UNICODETEXT Only") : WTEXT("Success!"));
    ShowReport(szReport, bLossy ? MB_ICONWARNING : MB_ICONINFORMATION);
}

void ConvertAnsiText() {
    Conversion<CHAR> conv;
    if (!BeginConversion(CF_TEXT, 64, 16, &conv)) {
        AbandonConversion(conv);
        return;
    }
    EscapeTextA(conv.pCopy, conv.pOut);
    int m = lstrlenA(conv.pOut);
    GlobalUnlock(conv.hOut);
    GlobalUnlock(conv.hCopy);
    conv.hOut = ShrinkToText(conv.hOut, static_cast<SIZE_T>(m) + 1);

    BOOL bAnsiPlaced = FALSE;
    BOOL bKept = TRUE;
    if (!PlaceResultAndClose(NULL, conv.hOut, CF_TEXT, conv.hCopy, &bAnsiPlaced, &bKept)) {
        SayNotChanged(bKept);
        return;
    }
    WCHAR szReport[128];
    wsprintfW(szReport, WTEXT("Iuput length: %d\r\nOutput length: %d"), static_cast<int>(conv.n),
              m);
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
