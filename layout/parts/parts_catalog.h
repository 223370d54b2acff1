#pragma once
// The application object's two parts libraries and its product registry.
// The application object holds them through its parts-library slot; the
// layout objects reach them through PartsCatalog(), which fills the slot
// on first use.
#include "core/app/app_services.h"
#include "layout/parts/parts_library.h"
#include "layout/parts/parts_product.h"

class CPartsCatalog : public PartsLibraryService {
public:
    CPartsCatalog();
    ~CPartsCatalog() override;

    // Empties both libraries and the product registry.
    void ClearPartsLibraries() override;
    std::size_t CountStructureParts() const override { return m_parts.GetCount(); }
    std::size_t CountTrainParts() const override { return m_trains.GetCount(); }

    CPartsLibrary& GetPartsLibrary() { return m_parts; }
    CPartsLibrary& GetTrainPartsLibrary() { return m_trains; }
    CPartsProductRegistry& GetProducts() { return m_products; }

private:
    // Destroyed in this order reversed: the libraries before the products
    // their templates point to.
    CPartsProductRegistry m_products;
    CPartsLibrary m_parts;
    CPartsLibrary m_trains;
};

// The catalogue of the application object.
CPartsCatalog& PartsCatalog();
