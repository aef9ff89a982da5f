// 8-bit string helpers of the Win32 interface: wsprintfA (which, as the real one, writes at
// most 1024 bytes and reads "%ld" as a 32-bit value), lstrlenA, and the module handle.
#include <windows.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace winlayer {

namespace {

constexpr size_t kWsprintfLimit = 1024;  // bytes written, the terminating zero included

// The instance handle of the program's one module.
HINSTANCE const kModuleInstance = reinterpret_cast<HINSTANCE>(0x00400000);

// Formats one conversion ("%-08lx" without the size prefix) with `value`.
template <typename T>
void AppendFormatted(std::string& out, const std::string& conversion, T value) {
    char piece[kWsprintfLimit + 64];
    int n = std::snprintf(piece, sizeof piece, conversion.c_str(), value);
    if (n > 0)
        out.append(piece, std::min<size_t>(static_cast<size_t>(n), sizeof piece - 1));
}

}  // namespace

// The text of `format` with `args`, as wsprintfA formats it: flags "-", "0", "#", " ", "+", a
// width and precision (digits only), the size prefixes "l" and "h" (a 32-bit or 16-bit value:
// on Win32 a long is 32 bits), and the conversions d i u x X s c %.
std::string FormatWsprintf(const char* format, va_list args) {
    std::string out;
    for (const char* p = format; *p != '\0' && out.size() < kWsprintfLimit; ++p) {
        if (*p != '%') {
            out.push_back(*p);
            continue;
        }
        std::string conversion = "%";
        ++p;
        while (*p == '-' || *p == '0' || *p == '#' || *p == ' ' || *p == '+')
            conversion.push_back(*p++);
        while (*p >= '0' && *p <= '9')
            conversion.push_back(*p++);
        if (*p == '.') {
            conversion.push_back(*p++);
            while (*p >= '0' && *p <= '9')
                conversion.push_back(*p++);
        }
        bool half = false;
        if (*p == 'l') {
            ++p;
        } else if (*p == 'h') {
            half = true;
            ++p;
        }
        switch (*p) {
            case 'd':
            case 'i': {
                int value = va_arg(args, int);
                if (half)
                    value = static_cast<short>(value);
                AppendFormatted(out, conversion + 'd', value);
                break;
            }
            case 'u':
            case 'x':
            case 'X': {
                unsigned value = va_arg(args, unsigned);
                if (half)
                    value = static_cast<unsigned short>(value);
                AppendFormatted(out, conversion + *p, value);
                break;
            }
            case 'c':
                AppendFormatted(out, conversion + 'c', va_arg(args, int) & 0xFF);
                break;
            case 's': {
                const char* text = va_arg(args, const char*);
                AppendFormatted(out, conversion + 's', text != nullptr ? text : "(null)");
                break;
            }
            case '%':
                out.push_back('%');
                break;
            case '\0':
                --p;  // a lone '%' at the end
                break;
            default:  // not a conversion wsprintfA knows: shown as written
                out += conversion;
                out.push_back(*p);
                break;
        }
    }
    if (out.size() > kWsprintfLimit - 1)
        out.resize(kWsprintfLimit - 1);
    return out;
}

}  // namespace winlayer

extern "C" {

int WINAPIV wsprintfA(LPSTR buffer, LPCSTR format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = winlayer::FormatWsprintf(format, args);
    va_end(args);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<int>(text.size());
}

int WINAPI lstrlenA(LPCSTR lpString) {
    return lpString == nullptr ? 0 : static_cast<int>(std::strlen(lpString));
}

HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName) {
    if (lpModuleName != nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return winlayer::kModuleInstance;
}

}  // extern "C"
