"""Every program in dist/ starts on Windows XP SP3: the loader refuses a program
whose import table names a DLL or a function that the system lacks.

What XP has is taken from the platform headers' own version guards: each
imported function is referred to in a C file that includes the headers with
_WIN32_WINNT and WINVER 0x0501 (XP), NTDDI_VERSION 0x05010300 (SP3),
PSAPI_VERSION 1 and __MSVCRT_VERSION__ 0x0700 (XP's msvcrt.dll), and compiled
with -fsyntax-only; a function the headers do not declare for XP is reported.
Lists complete what headers cannot tell, each with its reason."""

from __future__ import annotations

import os
import re
import subprocess
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
DIST = Path(os.environ.get("DIST") or ROOT / "dist")
PROGRAMS = ["morvex.exe", "setup.exe"]

# System DLLs of every Windows XP SP3 installation.
XP_DLLS = {"advapi32.dll", "comctl32.dll", "comdlg32.dll", "crypt32.dll", "gdi32.dll", "kernel32.dll",
           "msvcrt.dll", "ole32.dll", "oleaut32.dll", "psapi.dll", "shell32.dll", "shlwapi.dll", "user32.dll",
           "version.dll", "winhttp.dll", "wininet.dll", "ws2_32.dll"}

# The C runtime's start-up entry points, which no public header declares; the
# start-up code of every program calls them, and msvcrt.dll has exported them
# since Windows NT 4.0.
CRT_STARTUP = {"__getmainargs", "__wgetmainargs", "__initenv", "__winitenv", "__p__commode", "__p__fmode",
               "__set_app_type", "__setusermatherr", "_amsg_exit", "_initterm"}

# The C runtime's own locks, which no public header declares; mingw-w64's stdio
# (its printf to a stream) calls them, and msvcrt.dll has exported them since
# Windows NT 4.0.
CRT_LOCKS = {"_lock", "_unlock"}

# Functions of later systems that the headers declare whatever version is asked for.
LATER_UNGUARDED = {"ShutdownBlockReasonCreate", "ShutdownBlockReasonDestroy", "ShutdownBlockReasonQuery"}


def later_crt(imports: dict[str, set[str]]) -> set[str]:
    """msvcrt.dll's secure ("_s") functions, which it exports only since Windows
    Vista; the headers declare them whatever version is asked for."""
    return {name for name in imports.get("msvcrt.dll", set()) if name.endswith("_s")}

# WinHTTP 5.1, in every Windows XP since SP1. winhttp.h cannot be included beside
# wininet.h and guards none of its declarations by version: its functions are
# checked against this list instead.
XP_WINHTTP = {"WinHttpAddRequestHeaders", "WinHttpCheckPlatform", "WinHttpCloseHandle", "WinHttpConnect",
              "WinHttpCrackUrl", "WinHttpCreateUrl", "WinHttpDetectAutoProxyConfigUrl",
              "WinHttpGetDefaultProxyConfiguration", "WinHttpGetIEProxyConfigForCurrentUser", "WinHttpGetProxyForUrl",
              "WinHttpOpen", "WinHttpOpenRequest", "WinHttpQueryAuthSchemes", "WinHttpQueryDataAvailable",
              "WinHttpQueryHeaders", "WinHttpQueryOption", "WinHttpReadData", "WinHttpReceiveResponse",
              "WinHttpSendRequest", "WinHttpSetCredentials", "WinHttpSetDefaultProxyConfiguration", "WinHttpSetOption",
              "WinHttpSetStatusCallback", "WinHttpSetTimeouts", "WinHttpTimeFromSystemTime", "WinHttpTimeToSystemTime",
              "WinHttpWriteData"}

HEADERS = ["winsock2.h", "ws2tcpip.h", "windows.h", "wininet.h", "psapi.h", "shlobj.h", "shellapi.h", "commctrl.h", "sddl.h",
           "aclapi.h", "tlhelp32.h", "wincrypt.h", "stdio.h", "stdlib.h", "string.h", "wchar.h", "wctype.h", "ctype.h",
           "time.h", "locale.h", "signal.h", "setjmp.h", "process.h", "io.h", "errno.h", "math.h", "malloc.h", "sys/stat.h"]
XP_DEFINITIONS = ["-D_WIN32_WINNT=0x0501", "-DWINVER=0x0501", "-DNTDDI_VERSION=0x05010300", "-DPSAPI_VERSION=1",
                  "-D__MSVCRT_VERSION__=0x0700", "-DUNICODE", "-D_UNICODE"]


def imports_of(program: Path) -> dict[str, set[str]]:
    """The import table: DLL name (lower case) -> function names."""
    dump = subprocess.run(["i686-w64-mingw32-objdump", "-p", str(program)], capture_output=True, text=True,
                          check=True).stdout
    table = dump[dump.index("The Import Tables"):]
    table = table[:table.find("\nThe ", 1)] if "\nThe " in table[1:] else table
    imports: dict[str, set[str]] = {}
    dll = None
    for line in table.splitlines():
        named = re.match(r"\s*DLL Name: (\S+)", line)
        if named:
            dll = named.group(1).lower()
            imports[dll] = set()
            continue
        entry = re.match(r"\s+[0-9a-f]+\s+[0-9]+\s+([A-Za-z_][A-Za-z0-9_]*)\s*$", line)
        if dll and entry:
            imports[dll].add(entry.group(1))
    return imports


def undeclared_for_xp(functions: set[str], scratch: Path) -> set[str]:
    """The functions that the headers do not declare for Windows XP SP3."""
    ordered = sorted(functions)
    source = scratch / "xp_probe.c"
    source.write_text("".join(f"#include <{header}>\n" for header in HEADERS) +
                      "".join(f"void *probe_{index} = (void *)&{name};\n" for index, name in enumerate(ordered)))
    compiled = subprocess.run(["i686-w64-mingw32-gcc", "-fsyntax-only", "-fmax-errors=0", *XP_DEFINITIONS,
                               str(source)], capture_output=True, text=True)
    return set(re.findall(r"error: ‘(\w+)’ undeclared", compiled.stderr))


@pytest.mark.parametrize("name", PROGRAMS)
def test_program_imports_only_what_windows_xp_has(name: str, tmp_path: Path) -> None:
    program = DIST / name
    if not program.is_file():
        pytest.fail(f"{program} is missing: run ./run build first")
    imports = imports_of(program)
    assert imports, "no import table read"
    unknown_dlls = sorted(set(imports) - XP_DLLS)
    winhttp = imports.get("winhttp.dll", set())
    functions = set().union(*(names for dll, names in imports.items() if dll != "winhttp.dll"))
    missing = ((undeclared_for_xp(functions, tmp_path) - CRT_STARTUP - CRT_LOCKS) | (functions & LATER_UNGUARDED) |
               later_crt(imports) | (winhttp - XP_WINHTTP))
    assert not unknown_dlls and not missing, (
        f"{name} imports what Windows XP SP3 lacks: DLLs {unknown_dlls}, functions "
        f"{sorted(f'{dll}!{function}' for dll, names in imports.items() for function in names if function in missing)}")


def test_the_check_finds_what_xp_lacks(tmp_path: Path) -> None:
    later = {"GetTickCount64", "K32EnumProcesses", "GetNamedPipeClientProcessId", "QueryFullProcessImageNameW"}
    assert undeclared_for_xp(later | {"CreateFileW", "EnumProcesses", "_wcstoui64"}, tmp_path) == later
    assert later_crt({"msvcrt.dll": {"_vsnprintf_s", "_vsnprintf", "_lock"}}) == {"_vsnprintf_s"}
