// What the stand-in programs of the test package record: one line per event, appended to the
// file that the environment variable DUOVAULT_STANDIN_LOG names (nothing when it is unset):
// "<process creation time> <program> <event> <arguments>". The creation time (100 ns units)
// orders programs started quickly one after the other, whatever order they log in.
#pragma once

#ifdef DUOVAULT_RUNTIME_BUILD
#define DUOVAULT_RUNTIME_API extern "C" __declspec(dllexport)
#elif defined(DUOVAULT_RUNTIME_IMPORT)
#define DUOVAULT_RUNTIME_API extern "C" __declspec(dllimport)
#else
#define DUOVAULT_RUNTIME_API extern "C"
#endif

DUOVAULT_RUNTIME_API void DuovaultRuntimeRecord(const wchar_t* program, const wchar_t* event);
