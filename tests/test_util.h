// Small helpers shared by the tests.
#pragma once

#include "platform/platform.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

// TOBRIN_TEST_ASAN: defined when the tests are built with AddressSanitizer.
#if defined(__SANITIZE_ADDRESS__)
#define TOBRIN_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOBRIN_TEST_ASAN 1
#endif
#endif

namespace tobrin_test {

// Makes a fresh temporary folder the current directory for the lifetime of
// the object, then returns to the previous one and removes the folder.
class ScopedTempCwd {
  public:
    ScopedTempCwd();
    ~ScopedTempCwd();
    ScopedTempCwd(const ScopedTempCwd&) = delete;
    ScopedTempCwd& operator=(const ScopedTempCwd&) = delete;
    const std::string& Path() const { return m_path; }
    // Writes a file in the folder, byte for byte.
    void WriteFile(const std::string& name, const std::string& bytes) const;

  private:
    std::string m_previous;
    std::string m_path;
};

#if !defined(_WIN32)
// Sets the file creation mask for the lifetime of the object, so that the
// folders a test makes are not writable by group or others whatever mask
// the test was started with.
class ScopedUmask {
  public:
    explicit ScopedUmask(mode_t mask) : m_old(umask(mask)) {}
    ~ScopedUmask() { umask(m_old); }

  private:
    mode_t m_old;
};

// Sets an environment variable, or with a null value clears it, for the
// lifetime of the object.
class ScopedEnv {
  public:
    ScopedEnv(const char* pszName, const char* pszValue);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string m_name;
    std::optional<std::string> m_old;
};

#endif

// A whole file's bytes (empty when it cannot be read).
std::string ReadFileBytes(const std::string& path);
// Writes a file byte for byte, making its folder first.
void WriteFileBytes(const std::string& path, const std::string& bytes);
// The names in a folder, links and all, sorted (empty when it cannot be read).
std::vector<std::string> Names(const std::string& folder);
// UTF-16LE bytes of a text, without a terminator.
std::string Utf16Le(const std::u16string& text);

// The platform's UTF-16 text from a UTF-16 literal (u"..."), so that tests
// read alike on every build.
std::basic_string<WCHAR> W(const std::u16string& s);
// A UTF-16 text as char16_t, for comparisons and messages.
std::u16string U16(const WCHAR* s);

// wsprintfW into a fresh buffer; checks the returned length against the text.
template <typename... Args> std::u16string Format(const WCHAR* pszFormat, Args... args) {
    WCHAR buf[1100];
    int len = wsprintfW(buf, pszFormat, args...);
    std::u16string text = U16(buf);
    EXPECT_EQ(len, static_cast<int>(text.size()));
    return text;
}
// UTF-8 for failure messages.
std::string Utf8(const std::u16string& s);

} // namespace tobrin_test
