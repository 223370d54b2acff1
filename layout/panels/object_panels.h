#pragma once
// The Dear ImGui property panels of the layout objects and the document's
// panels (sky, layout resources): the only layout library that draws with
// ImGui. The objects reach their panels through the drawers this library
// registers (layout/objects/base/panel/object_panel_drawers.h).

// Registers the common panel and every object class's property panel.
// Called once at start-up, before the first panel is drawn; calling it again
// changes nothing.
void InstallObjectPanels();
