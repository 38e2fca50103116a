// Text values below HKEY_LOCAL_MACHINE, as the install writes and the uninstall checks them.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace setup {

// False when the key or the value is missing or the value is not a REG_SZ.
bool ReadRegistryText(const std::wstring& key, const std::wstring& name, std::wstring& text);
std::wstring RegistryText(const std::wstring& key, const std::wstring& name);  // empty when missing
bool RegistryKeyPresent(const std::wstring& key);
bool RegistryValuePresent(const std::wstring& key, const std::wstring& name);
// The names of the key's values; false when the key cannot be opened or listed.
bool RegistryValueNames(const std::wstring& key, std::vector<std::wstring>& names);
bool SetRegistryText(HKEY key, const std::wstring& name, const std::wstring& text);

}  // namespace setup
