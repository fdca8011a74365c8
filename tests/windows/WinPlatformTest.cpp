// The computer name, and the resources of an executable built from the program's
// resource script: version, manifest and the seven-size icon.
#include "Vorla.Api.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

using namespace Vorla;

TEST(WinPlatform, DeviceNameIsTheComputerName) {
    // Sixteen characters hold a name of up to 15 plus its terminator. If the call fails, the
    // expected value falls back to "Windows PC", which DeviceName must then return too.
    char buffer[16] = {};
    DWORD size = sizeof buffer;
    const std::string expected = GetComputerNameA(buffer, &size) ? buffer : "Windows PC";
    EXPECT_EQ(DeviceName(), expected);
    EXPECT_LE(DeviceName().size(), 15u);
}

namespace {

std::wstring ProbePath() {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self);
    // The probe executable sits in this test's own folder. With no separator in the path, npos + 1
    // wraps to 0 and the bare file name is used.
    return path.substr(0, path.find_last_of(L"\\/") + 1) + L"vorla_resource_probe.exe";
}

std::wstring VersionString(const std::vector<BYTE>& info, const wchar_t* name) {
    wchar_t* value = nullptr;
    UINT len = 0;
    const std::wstring key = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
    if (!VerQueryValueW(info.data(), key.c_str(), reinterpret_cast<void**>(&value), &len))
        return L"<none>";
    return std::wstring(value, len ? len - 1 : 0);
}

} // namespace

TEST(WinPlatform, VersionResource) {
    const std::wstring probe = ProbePath();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(probe.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(probe.c_str(), 0, size, info.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT len = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &len));
    // The build's version, which CMake takes from project().
    EXPECT_EQ(fixed->dwFileVersionMS, DWORD{VORLA_VERSION_MAJOR << 16 | VORLA_VERSION_MINOR});
    // The low word pairs patch and tweak the same way: patch 3 and tweak 4 would give 0x00030004.
    // The product version words must equal the file version words.
    EXPECT_EQ(fixed->dwFileVersionLS, DWORD{VORLA_VERSION_PATCH << 16 | VORLA_VERSION_TWEAK});
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
    EXPECT_TRUE(VersionString(info, L"FileDescription") == L"VorlaTodo");
    EXPECT_TRUE(VersionString(info, L"InternalName") == L"VorlaTodo");
    EXPECT_TRUE(VersionString(info, L"OriginalFilename") == L"VorlaTodo.exe");
    EXPECT_TRUE(VersionString(info, L"FileVersion") == VORLA_VERSION_TEXT);
    EXPECT_TRUE(VersionString(info, L"ProductVersion") == VORLA_VERSION_TEXT);
    EXPECT_TRUE(VersionString(info, L"CompanyName") == L"Vorla");
    EXPECT_TRUE(VersionString(info, L"LegalCopyright").find(L"Vorla") != std::wstring::npos);
}

TEST(WinPlatform, ManifestAndIcon) {
    // Loaded as a data file, so its resources can be read without running the probe's code.
    HMODULE probe = LoadLibraryExW(ProbePath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(probe, nullptr);
    HRSRC res = FindResourceW(probe, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)); // RT_MANIFEST
    ASSERT_NE(res, nullptr);
    // The manifest bytes carry no terminator, so the length comes from SizeofResource.
    const std::string manifest(static_cast<const char*>(LockResource(LoadResource(probe, res))),
                               SizeofResource(probe, res));
    const std::string identity =
        std::string(R"(name="VorlaTodo" version=")") + VORLA_VERSION_ASCII + '"';
    // Each part only has to occur somewhere in the manifest; order and the text between parts are
    // not checked. The identity entry carries the build's version text.
    for (const char* part :
         {identity.c_str(), R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")",
          R"(level="asInvoker")", ">true/pm<", ">PerMonitorV2<", ">UTF-8<",
          "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
          "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"})
        EXPECT_NE(manifest.find(part), std::string::npos) << part;

    // The icon group lists seven images of 32 bits per pixel.
    HRSRC group = FindResourceW(probe, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14)); // RT_GROUP_ICON
    ASSERT_NE(group, nullptr);
    const auto* dir = static_cast<const BYTE*>(LockResource(LoadResource(probe, group)));
    // The group header is 6 bytes long, and the image count is the WORD at offset 4.
    const WORD count = *reinterpret_cast<const WORD*>(dir + 4);
    EXPECT_EQ(count, 7);
    std::vector<int> sizes;
    for (WORD i = 0; i < count; ++i) {
        // Each entry is 14 bytes. Byte 0 is the width, where 0 stands for 256, and the bit count
        // is the WORD at offset 6.
        const BYTE* entry = dir + 6 + 14 * i; // GRPICONDIRENTRY
        sizes.push_back(entry[0] == 0 ? 256 : entry[0]);
        EXPECT_EQ(*reinterpret_cast<const WORD*>(entry + 6), 32) << "bits per pixel";
    }
    // The images must be listed in exactly this ascending order.
    EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 128, 256}));
    FreeLibrary(probe);
}
