/*
 * Reads, lists and writes registry values for the installer. The readers open a key below
 * HKEY_LOCAL_MACHINE, query it and close the handle before they judge the result, so a failed
 * query leaks nothing. The writer instead takes a key handle from its caller and leaves it open. A
 * failure comes back as false or an empty text, without the Windows error code.
 */
#include "registry.h"

#include <vector>

namespace setup {

bool ReadRegistryText(const std::wstring& key, const std::wstring& name, std::wstring& text)
{
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return false;
    DWORD type = 0, size = 0;
    LONG result = RegQueryValueExW(handle, name.c_str(), nullptr, &type, nullptr, &size);
    // The size is in bytes, and stored text need not end in a null: one zeroed character more ends
    // it, so 10 bytes give 6 characters.
    std::vector<wchar_t> value(size / sizeof(wchar_t) + 1, L'\0');
    if (result == ERROR_SUCCESS && type == REG_SZ)
        result = RegQueryValueExW(handle, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size);
    RegCloseKey(handle);
    if (result != ERROR_SUCCESS || type != REG_SZ)
        return false;
    text = value.data();
    return true;
}

std::wstring RegistryText(const std::wstring& key, const std::wstring& name)
{
    // A missing value and an empty one look the same here; ReadRegistryText tells them apart.
    std::wstring text;
    return ReadRegistryText(key, name, text) ? text : std::wstring();
}

bool RegistryKeyPresent(const std::wstring& key)
{
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return false;
    RegCloseKey(handle);
    return true;
}

bool RegistryValuePresent(const std::wstring& key, const std::wstring& name)
{
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return false;
    const bool present = RegQueryValueExW(handle, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(handle);
    return present;
}

bool RegistryValueNames(const std::wstring& key, std::vector<std::wstring>& names)
{
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return false;
    DWORD count = 0, longest = 0;
    LONG result = RegQueryInfoKeyW(handle, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &longest,
                                   nullptr, nullptr, nullptr);
    names.clear();
    for (DWORD index = 0; result == ERROR_SUCCESS && index < count; ++index) {
        // The longest length leaves out the terminating null, which RegEnumValueW needs room for.
        std::vector<wchar_t> name(longest + 1, L'\0');
        DWORD length = static_cast<DWORD>(name.size());
        result = RegEnumValueW(handle, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_SUCCESS)
            names.emplace_back(name.data(), length);
    }
    RegCloseKey(handle);
    return result == ERROR_SUCCESS;
}

bool SetRegistryText(HKEY key, const std::wstring& name, const std::wstring& text)
{
    // The byte count takes in the terminating null: "abc" is stored as 8 bytes.
    return RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

}  // namespace setup
