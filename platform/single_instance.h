#pragma once
// A named lock held for the life of the process: the single-instance test
// of the program. Another process (or a second try in this one) cannot take
// a name that is held.
namespace platform {

// True when the lock was taken; false when someone holds it already or the
// lock file cannot be made. The name is reduced to [A-Za-z0-9_-].
bool TryHoldNamedLock(const char16_t* name);

} // namespace platform
