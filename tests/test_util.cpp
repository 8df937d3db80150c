/*
 * Gives tests a throwaway working directory, a temporary environment variable off Windows,
 * byte-exact file access and UTF-16 conversions. The two scoped types save process-wide state when
 * constructed and put it back when destroyed, so objects of one type that overlap must end in
 * reverse order of creation. A temporary folder that cannot be made or a write that fails throws,
 * while a file that cannot be opened reads as empty.
 */
#include "test_util.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace fs = std::filesystem;

namespace tobrin_test {

ScopedTempCwd::ScopedTempCwd() {
    m_previous = fs::current_path().string();
    std::random_device rd;
    // create_directory returns false without an error when the name already exists, so a collision
    // simply draws another number.
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path p = fs::temp_directory_path() / ("tobrin-test-" + std::to_string(rd()));
        std::error_code ec;
        if (fs::create_directory(p, ec)) {
            m_path = p.string();
            fs::current_path(p);
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary directory");
}

ScopedTempCwd::~ScopedTempCwd() {
    std::error_code ec;
    // The folder is left before it is removed, since Windows does not delete a process's current
    // directory. The error_code overloads report failures without throwing from the destructor.
    fs::current_path(m_previous, ec);
    fs::remove_all(m_path, ec);
}

void ScopedTempCwd::WriteFile(const std::string& name, const std::string& bytes) const {
    WriteFileBytes((fs::path(m_path) / name).string(), bytes);
}

#if !defined(_WIN32)
ScopedEnv::ScopedEnv(const char* pszName, const char* pszValue) : m_name(pszName) {
    // The value is copied because setenv may invalidate getenv's pointer. An empty m_old means the
    // variable was unset, which differs from one set to an empty text.
    if (const char* p = std::getenv(pszName))
        m_old = p;
    if (pszValue)
        setenv(pszName, pszValue, 1);
    else
        unsetenv(pszName);
}

ScopedEnv::~ScopedEnv() {
    if (m_old)
        setenv(m_name.c_str(), m_old->c_str(), 1);
    else
        unsetenv(m_name.c_str());
}
#endif

std::string ReadFileBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    fs::path p(path);
    // A bare file name has no parent, and create_directories fails on an empty path.
    if (p.has_parent_path())
        fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f)
        throw std::runtime_error("cannot write " + path);
}

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no specified order, so sorting makes comparisons repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

std::string Utf16Le(const std::u16string& text) {
    std::string bytes;
    for (char16_t c : text) {
        // The low byte goes first: U+03A9 becomes A9 03.
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

std::basic_string<WCHAR> W(const std::u16string& s) {
    return std::basic_string<WCHAR>(s.begin(), s.end());
}

std::u16string U16(const WCHAR* s) {
    std::u16string r;
    // A null pointer gives an empty text.
    while (s && *s)
        r.push_back(static_cast<char16_t>(*s++));
    return r;
}

std::string Utf8(const std::u16string& s) {
    std::string r;
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
            s[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600; the extra step of i then skips
            // the low half.
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A surrogate without its partner becomes U+FFFD, written as EF BF BD.
            c = 0xFFFD;
        }
        if (c < 0x80) {
            r.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            r.push_back(static_cast<char>(0xC0 | (c >> 6)));
            r.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            r.push_back(static_cast<char>(0xE0 | (c >> 12)));
            r.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            r.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            r.push_back(static_cast<char>(0xF0 | (c >> 18)));
            r.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            r.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            r.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return r;
}

} // namespace tobrin_test
