// A quiet desktop for the benchmarks: Scroll Lock as set, boxes and debug
// lines dropped, everything else as the base backend serves it.
#pragma once

#include "platform/posix/win32_emulation.h"

#include <string>

class BenchDesktop : public tobrin::PlatformBackend {
  public:
    BenchDesktop() { m_pPrevious = tobrin::SetPlatformBackend(this); }
    ~BenchDesktop() override { tobrin::SetPlatformBackend(m_pPrevious); }

    // "off", "held" or "toggled".
    void SetScrollLock(const char* pszMode) {
        const std::string mode(pszMode);
        m_keyState = mode == "held" ? KEY_STATE_DOWN : (mode == "toggled" ? KEY_STATE_TOGGLED : 0);
    }
    SHORT KeyState(int nVirtKey) override {
        return static_cast<SHORT>(nVirtKey == VK_SCROLL ? m_keyState : 0);
    }
    int ShowMessageBox(LPCWSTR, LPCWSTR, UINT) override { return IDOK; }
    void DebugString(LPCWSTR) override {}

  private:
    int m_keyState = 0;
    tobrin::PlatformBackend* m_pPrevious = nullptr;
};
