/*
 * Connects the parts library to the product registry and installs a catalogue in the application
 * on first request.
 */
#include "layout/parts/parts_catalog.h"

#include <memory>

#include "core/app/app_base.h"

CPartsCatalog::CPartsCatalog()
{
    m_parts.SetProductRegistry(&m_products);
}

CPartsCatalog::~CPartsCatalog()
{
    ClearPartsLibraries();
}

void CPartsCatalog::ClearPartsLibraries()
{
    m_parts.Clear();
    m_trains.Clear();
    m_products.Clear();
}

CPartsCatalog& PartsCatalog()
{
    CAppBase* app = CAppBase::Get();
    // The cast gives null while the slot holds another service type.
    if (auto* catalog = dynamic_cast<CPartsCatalog*>(&app->PartsLibraries()))
        return *catalog;
    auto catalog = std::make_unique<CPartsCatalog>();
    // Bound before the move, which leaves the unique_ptr null.
    CPartsCatalog& result = *catalog;
    app->SetPartsLibraries(std::move(catalog));
    return result;
}
