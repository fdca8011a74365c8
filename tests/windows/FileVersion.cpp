// vorla_file_version FILE: prints the FileVersion of FILE's version resource, the
// version an installed program reports; exits 1 when it has none.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <vector>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 2;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(argv[1], &ignored);
    std::vector<BYTE> info(size);
    wchar_t* value = nullptr;
    UINT len = 0;
    if (size == 0 || !GetFileVersionInfoW(argv[1], 0, size, info.data()) ||
        !VerQueryValueW(info.data(), L"\\StringFileInfo\\040904b0\\FileVersion",
                        reinterpret_cast<void**>(&value), &len)) {
        std::fwprintf(stderr, L"%ls has no version resource\n", argv[1]);
        return 1;
    }
    std::wprintf(L"%ls\n", value);
    return 0;
}
