// Text values below HKEY_LOCAL_MACHINE, as the install writes and the uninstall checks them.
#pragma once

#include <windows.h>

#include <string>

namespace setup {

// False when the key or the value is missing or the value is not a REG_SZ.
bool ReadRegistryText(const std::wstring& key, const std::wstring& name, std::wstring& text);
std::wstring RegistryText(const std::wstring& key, const std::wstring& name);  // empty when missing
bool RegistryKeyPresent(const std::wstring& key);
bool RegistryValuePresent(const std::wstring& key, const std::wstring& name);
bool SetRegistryText(HKEY key, const std::wstring& name, const std::wstring& text);

}  // namespace setup
