#pragma once
// Native windows of the program on an X display take the screen's default
// colormap where they use the screen's default visual, so that whatever
// reads the screen (screenshot and recording tools) sees their contents.
#include <cstdint>

namespace platform {

// From now on every native window the application makes gets the screen's
// colormap. Nothing on other platforms; once per application.
void InstallScreenColormapFilter();
// Gives one X window the screen's colormap when it uses the screen's visual;
// false when it does not (another visual, not an X display, no such window).
bool UseScreenColormap(std::uint32_t window);

} // namespace platform
