/* mbedTLS's Windows code (library/platform.c) refers to vsnprintf_s, which
   msvcrt.dll exports only since Windows Vista: a program importing it does
   not start on Windows XP, whether or not the call is ever made. This
   definition is linked with mbedTLS ahead of the C runtime's libraries, so
   that the call is served by XP's _vsnprintf and nothing is imported. */
#include <stdarg.h>
#include <stddef.h>

int __cdecl _vsnprintf(char *buffer, size_t count, const char *format, va_list arguments);

/* As msvcrt.dll's: writes at most `count` characters, or as many as fit for
   _TRUNCATE ((size_t)-1), always terminated; -1 when the text was cut. */
int __cdecl vsnprintf_s(char *buffer, size_t size, size_t count, const char *format, va_list arguments)
{
    if (buffer == NULL || size == 0 || format == NULL)
        return -1;
    const size_t limit = count < size - 1 ? count : size - 1;
    /* _vsnprintf gives -1 when the text is longer than `limit`, and leaves
       the text unterminated when it is exactly `limit` characters long. */
    const int written = _vsnprintf(buffer, limit, format, arguments);
    if (written < 0 || (size_t)written == limit)
        buffer[limit] = '\0';
    return written;
}
