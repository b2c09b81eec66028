/* The POSIX threads runtime of the toolchain calls GetTickCount64, which
   Windows XP does not export: a program that imports it does not start there.
   This file is linked into every program as an object, ahead of the runtime's
   libraries, so that its definition of the import slot serves the runtime's
   calls and nothing is imported. Where the system has the function it is
   used; on XP the 32-bit tick is widened to 64 bits, counting its wraps. */
#include <windows.h>

typedef ULONGLONG(WINAPI* TickCount64Function)(void);

/* High half: wraps seen; low half: the last tick read. Changed as one 64-bit value. */
static volatile LONGLONG g_widenedTick;

static ULONGLONG WidenedTickCount(void)
{
    LONGLONG last = __atomic_load_n(&g_widenedTick, __ATOMIC_SEQ_CST);
    for (;;) {
        const DWORD now = GetTickCount();
        DWORD wraps = (DWORD)((ULONGLONG)last >> 32);
        if (now < (DWORD)last)
            ++wraps;
        const LONGLONG next = (LONGLONG)(((ULONGLONG)wraps << 32) | now);
        if (__atomic_compare_exchange_n(&g_widenedTick, &last, next, 0, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
            return (ULONGLONG)next;
    }
}

static ULONGLONG WINAPI TickCount64(void)
{
    static TickCount64Function systemFunction;
    static volatile LONG lookedUp;
    if (!__atomic_load_n(&lookedUp, __ATOMIC_ACQUIRE)) {
        const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
        const FARPROC found = kernel ? GetProcAddress(kernel, "GetTickCount64") : NULL;
        __atomic_store_n(&systemFunction, (TickCount64Function)(void (*)(void))found, __ATOMIC_RELAXED);
        __atomic_store_n(&lookedUp, 1, __ATOMIC_RELEASE);
    }
    const TickCount64Function system = __atomic_load_n(&systemFunction, __ATOMIC_RELAXED);
    return system ? system() : WidenedTickCount();
}

/* The import slot that callers of GetTickCount64 read the function's address from. */
TickCount64Function const tickCount64Import __asm__("__imp__GetTickCount64@0") = TickCount64;
