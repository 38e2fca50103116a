// The language resource DLL: "<installer name><three-letter language abbreviation>.DLL" beside
// the installer (setupENU.dll for setup.exe on an English system), the English one standing in
// for a language whose DLL is missing. The DLL is loaded as a data file: only its string table
// is used, none of its code ever runs.
#pragma once

#include "reasons.h"

#include <windows.h>

#include <functional>
#include <string>

namespace setup {

struct LanguageFlags {
    bool german = false;
    bool spanish = false;
};

// The DLL to load for a language abbreviation: the module path up to the ".exe" of its file name,
// then the abbreviation and ".DLL"; when that file does not exist, the same with "ENU". Empty when
// the file name holds no ".exe".
std::wstring LanguageDllCandidate(const std::wstring& lowerModulePath, const std::wstring& abbreviation,
                                  const std::function<bool(const std::wstring&)>& fileExists);

HMODULE LoadLanguageDllForLangId(const std::wstring& lowerModulePath, LANGID language, LanguageFlags& flags);
// Tries the user and system UI languages, then the user and system default languages.
HMODULE LoadLanguageDll(const std::wstring& lowerModulePath, LanguageFlags& flags);

// A string of the language DLL; empty when it has none.
std::wstring LoadLanguageString(HMODULE languageDll, UINT id);

// What a reason says: the language DLL's text for its kind with "%1" replaced by its subject;
// for a window, a subject too long for a line of it shortened in its middle. Without a text for
// the kind (no DLL, or one made before the kind existed), the subject alone. Further subjects:
// for a window, one more line that tells how many; on the error stream, a line of their own each.
std::wstring ReasonText(HMODULE languageDll, const Reason& reason, bool forWindow);

}  // namespace setup
