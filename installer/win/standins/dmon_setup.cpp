// Stand-in for the outside service installer DmonSetup.exe: it records how it was called
// ("-i", "-k" or "-u") and ends.
#include "standin_log.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    DuovaultRuntimeRecord(L"DmonSetup", L"run");
    return 0;
}
