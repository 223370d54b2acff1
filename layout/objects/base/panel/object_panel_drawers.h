#pragma once
// Where an object's property panels are drawn. The panels draw with Dear
// ImGui and live in the panels library above the objects (layout/panels/),
// which this library does not link: at start-up it registers one drawer per
// object class (InstallObjectPanels) and the common panel's drawer. An
// object's DrawPropertyPanel and DrawCommonPanel call the drawer registered
// for their class; until one is, they draw nothing.
#include <typeindex>

class CKZRData;

using ObjectPanelDrawer = void (*)(CKZRData& object);

// The property panel of objects of `panelClass`; null removes it.
void SetPropertyPanelDrawer(std::type_index panelClass, ObjectPanelDrawer drawer);
// Draws the property panel registered for `panelClass`; false when none is.
bool DrawRegisteredPropertyPanel(std::type_index panelClass, CKZRData& object);

// The panel every object shows above its own; null removes it.
void SetCommonPanelDrawer(ObjectPanelDrawer drawer);
bool DrawRegisteredCommonPanel(CKZRData& object);
