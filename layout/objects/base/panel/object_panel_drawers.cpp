// The registered drawers of the objects' property panels.
#include "layout/objects/base/panel/object_panel_drawers.h"

#include <unordered_map>

namespace {

// A local static is built on first use, so a drawer can be registered from another file's static
// initialiser whatever the order.
std::unordered_map<std::type_index, ObjectPanelDrawer>& PropertyDrawers()
{
    static std::unordered_map<std::type_index, ObjectPanelDrawer> drawers;
    return drawers;
}

ObjectPanelDrawer g_commonDrawer = nullptr;

} // namespace

void SetPropertyPanelDrawer(std::type_index panelClass, ObjectPanelDrawer drawer)
{
    // Null erases the entry instead of being stored, so a drawer that is found can be called
    // without a test.
    if (drawer)
        PropertyDrawers()[panelClass] = drawer;
    else
        PropertyDrawers().erase(panelClass);
}

bool DrawRegisteredPropertyPanel(std::type_index panelClass, CKZRData& object)
{
    // Matches the exact class; a base class's drawer is not tried.
    const auto found = PropertyDrawers().find(panelClass);
    if (found == PropertyDrawers().end())
        return false;
    found->second(object);
    return true;
}

void SetCommonPanelDrawer(ObjectPanelDrawer drawer)
{
    g_commonDrawer = drawer;
}

bool DrawRegisteredCommonPanel(CKZRData& object)
{
    if (!g_commonDrawer)
        return false;
    g_commonDrawer(object);
    return true;
}
