/*
 * Finds the language DLL that lies beside the program, loads it and turns its strings into
 * messages. The languages of Windows are tried in turn, the user's before the system's, until a
 * DLL loads; on the way the language flags are set. ReasonText then picks a string by the kind of
 * reason and fills in its subject, in a short form for a window or in full for the error stream.
 * It works without a DLL too, giving the subject alone.
 */
#include "language.h"

#include "resource.h"
#include "text.h"

namespace setup {

// c:\pkg\setup.exe with DEU gives c:\pkg\setupDEU.DLL, or c:\pkg\setupENU.DLL when that file is
// not there. The ENU name is returned untested, so loading it may still fail.
std::wstring LanguageDllCandidate(const std::wstring& lowerModulePath, const std::wstring& abbreviation,
                                  const std::function<bool(const std::wstring&)>& fileExists)
{
    const auto slash = lowerModulePath.find_last_of(L'\\');
    const std::wstring folder = slash == std::wstring::npos ? std::wstring() : lowerModulePath.substr(0, slash + 1);
    // The extension is looked for in the file name only, so a folder with ".exe" in its name
    // cannot cut the path short.
    const std::wstring fileName = lowerModulePath.substr(folder.size());
    const auto dotExe = ToLower(fileName).find(L".exe");
    if (dotExe == std::wstring::npos)
        return {};
    const std::wstring stem = folder + fileName.substr(0, dotExe);
    const std::wstring candidate = stem + abbreviation + L".DLL";
    return fileExists(candidate) ? candidate : stem + L"ENU.DLL";
}

HMODULE LoadLanguageDllForLangId(const std::wstring& lowerModulePath, LANGID language, LanguageFlags& flags)
{
    // Room for the three letters of the abbreviation and the closing zero.
    wchar_t abbreviation[4] = {};
    if (GetLocaleInfoW(MAKELCID(language, SORT_DEFAULT), LOCALE_SABBREVLANGNAME, abbreviation, 4) == 0)
        return nullptr;
    // Set before a DLL is looked for and cleared nowhere here, so the flag stays set even if this
    // attempt loads nothing and another language follows.
    if (EqualsNoCase(abbreviation, L"DEU"))
        flags.german = true;
    // Asks for the system's language, not the one passed in. The low byte is the same for all
    // kinds of Spanish: 0x040A, 0x080A and 0x0C0A all end in 0x0A.
    if ((GetSystemDefaultLangID() & 0xFF) == 0x0A)
        flags.spanish = true;

    const std::wstring candidate = LanguageDllCandidate(lowerModulePath, abbreviation, FileExists);
    if (candidate.empty())
        return nullptr;
    // Loaded as data, the DLL runs no code of its own and serves for its resources only. The
    // caller has to free it.
    return LoadLibraryExW(candidate.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
}

HMODULE LoadLanguageDll(const std::wstring& lowerModulePath, LanguageFlags& flags)
{
    using GetLanguageFn = LANGID(WINAPI*)();
    // Looked up at run time, because a direct import would keep the program from starting on a
    // Windows whose kernel32 lacks these functions.
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const auto userUi = reinterpret_cast<GetLanguageFn>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "GetUserDefaultUILanguage")));
    const auto systemUi = reinterpret_cast<GetLanguageFn>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "GetSystemDefaultUILanguage")));

    if (userUi) {
        // Each attempt falls back to the ENU DLL by itself, so a later language gets its turn only
        // when this one loads nothing at all.
        if (HMODULE dll = LoadLanguageDllForLangId(lowerModulePath, userUi(), flags))
            return dll;
        if (systemUi)
            if (HMODULE dll = LoadLanguageDllForLangId(lowerModulePath, systemUi(), flags))
                return dll;
    }
    if (HMODULE dll = LoadLanguageDllForLangId(lowerModulePath, GetUserDefaultLangID(), flags))
        return dll;
    // The last attempt; null from here means that no language DLL could be loaded.
    return LoadLanguageDllForLangId(lowerModulePath, GetSystemDefaultLangID(), flags);
}

std::wstring LoadLanguageString(HMODULE languageDll, UINT id)
{
    // A length of 0 returns a pointer to the read-only resource text itself.
    const wchar_t* text = nullptr;
    const int length = LoadStringW(languageDll, id, reinterpret_cast<LPWSTR>(&text), 0);
    // The resource text has no closing zero, so the length is needed. The copy stays valid after
    // the DLL is freed.
    return length > 0 && text ? std::wstring(text, length) : std::wstring();
}

namespace {

constexpr std::size_t kShownSubjectLength = 44;

// 0 stands for no text; ReasonText then loads nothing and shows the subject alone.
UINT ReasonTextId(ReasonKind kind)
{
    switch (kind) {
    case ReasonKind::notPlainName:
        return IDS_REFUSED_NOT_PLAIN_NAME;
    case ReasonKind::reservedName:
        return IDS_REFUSED_RESERVED_NAME;
    case ReasonKind::productFileName:
        return IDS_REFUSED_PRODUCT_FILE_NAME;
    case ReasonKind::pathTooLong:
        return IDS_REFUSED_PATH_TOO_LONG;
    case ReasonKind::notOurs:
        return IDS_REFUSED_NOT_OURS;
    case ReasonKind::noInstallRecord:
        return IDS_REFUSED_NO_INSTALL_RECORD;
    case ReasonKind::notInCodePage:
        return IDS_REFUSED_NOT_IN_CODE_PAGE;
    case ReasonKind::linkedFolder:
        return IDS_REFUSED_LINKED_FOLDER;
    case ReasonKind::damagedRecord:
        return IDS_REFUSED_DAMAGED_RECORD;
    case ReasonKind::alreadyRunning:
        return IDS_REFUSED_ALREADY_RUNNING;
    case ReasonKind::cannotRead:
        return IDS_FAILED_CANNOT_READ;
    case ReasonKind::cannotWrite:
        return IDS_FAILED_CANNOT_WRITE;
    case ReasonKind::notRemoved:
        return IDS_FAILED_NOT_REMOVED;
    case ReasonKind::notStarted:
        return IDS_FAILED_NOT_STARTED;
    case ReasonKind::removalRefused:
        return IDS_FAILED_REMOVAL_REFUSED;
    case ReasonKind::none:
    default:
        return 0;
    }
}

// The text with its first "%1" replaced; the replacement alone when the text has none.
std::wstring Filled(std::wstring text, const std::wstring& replacement)
{
    const auto mark = text.find(L"%1");
    if (mark == std::wstring::npos)
        return replacement;
    // Only the first mark is replaced and the result is not searched again, so a "%1" within a
    // file name stays as it is.
    return text.replace(mark, 2, replacement);
}

// The start and the end of a long subject (the end of a path tells most), "..." between them.
std::wstring Shown(const std::wstring& subject)
{
    if (subject.size() <= kShownSubjectLength)
        return subject;
    const std::size_t tail = kShownSubjectLength / 2;
    // A subject of 50 characters keeps its first 19 and its last 22; with the three dots that
    // makes 44, and 9 are dropped.
    return subject.substr(0, kShownSubjectLength - tail - 3) + L"..." + subject.substr(subject.size() - tail);
}

}  // namespace

std::wstring ReasonText(HMODULE languageDll, const Reason& reason, bool forWindow)
{
    const UINT id = ReasonTextId(reason.kind);
    const std::wstring text = id && languageDll ? LoadLanguageString(languageDll, id) : std::wstring();
    // A window gets one shortened subject and the number of further ones; with no string for that,
    // three more are shown as "+3".
    if (forWindow) {
        std::wstring shown = Filled(text, Shown(reason.subject));
        if (!reason.more.empty()) {
            const std::wstring more = languageDll ? LoadLanguageString(languageDll, IDS_REASON_MORE) : std::wstring();
            shown += L"\r\n" + Filled(more.empty() ? L"+%1" : more, std::to_wstring(reason.more.size()));
        }
        return shown;
    }
    // Here each subject gets the full text on a line of its own, unshortened, so that a caller can
    // split the result at the line breaks.
    std::wstring lines = Filled(text, reason.subject);
    for (const std::wstring& subject : reason.more)
        lines += L"\r\n" + Filled(text, subject);
    return lines;
}

}  // namespace setup
