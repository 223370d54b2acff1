#pragma once
// Whole-file replacement for the stores' index files: the new contents go to
// a temporary file beside the target, which is then renamed over it, so that
// a program stopped half-way leaves the old index or the new one, never a
// cut one.
#include <cstddef>

bool SaveFileReplacing(const char16_t* path, const void* data, std::size_t size);
