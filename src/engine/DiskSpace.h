// Rules of the disk-space check that need no system.
#pragma once
#include <string>

// The drive part of a path: up to and including its first colon; empty without one.
std::wstring DrivePart(const std::wstring& path);
