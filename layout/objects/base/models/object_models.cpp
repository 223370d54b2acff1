// The models the viewer collects for a layout object: its part's slot models
// or, for parts with per-object models, the object's own copies.
#include "layout/objects/base/object/layout_object.h"
#include "layout/parts/parts.h"

namespace {

// Resolves which model, if any, a layout object presents for a slot tag. The tag-specific getters
// all go through ModelOf, which returns nothing for an object that is not shown, prefers the
// object's own copy where its part uses per-object models, and otherwise falls back on the part's
// slot model. Own copies exist for four tags, and CopySlot maps those tags to the fields that hold
// them, for the reader and the setter alike.
ObjectModelPtr* CopySlot(ObjectModelCopies& copies, std::uint32_t tag)
{
    switch (tag) {
    case 0x1400:
        return &copies.model1400;
    case 0x1401:
        return &copies.model1401;
    case 0x1403:
        return &copies.model1403;
    case 0x2009:
        return &copies.model2009;
    default:
        return nullptr;
    }
}

} // namespace

PartModelHandle CKZRData::GetOwnModel(std::uint32_t tag) const
{
    if (!ownModels)
        return nullptr;
    // The pointer handed out is borrowed: the slot keeps ownership, so it lasts until the copy is
    // replaced.
    const ObjectModelPtr* slot = CopySlot(*ownModels, tag);
    return slot ? slot->get() : nullptr;
}

bool CKZRData::SetOwnModel(std::uint32_t tag, ObjectModelPtr model)
{
    // This list must match the tags of CopySlot, whose result is dereferenced below without a null
    // test. Checking first also keeps a refused tag from allocating the copies.
    if (tag != 0x1400 && tag != 0x1401 && tag != 0x1403 && tag != 0x2009)
        return false;
    if (!ownModels)
        ownModels = std::make_unique<ObjectModelCopies>();
    *CopySlot(*ownModels, tag) = std::move(model);
    return true;
}

bool CKZRData::IsModelShown() const
{
    return part && !hideModel && !GetTreeState().hidden;
}

PartModelHandle CKZRData::ModelOf(std::uint32_t tag, bool ownCopy) const
{
    if (!IsModelShown())
        return nullptr;
    if (part->perObjectModels) {
        // A tag without an own copy, such as 0x1402, gives nothing here even if the part has that
        // slot model; a tag with one, such as 0x1400, falls through to the part's model while the
        // copy is unset.
        if (!ownCopy)
            return nullptr;
        if (PartModelHandle own = GetOwnModel(tag))
            return own;
    }
    const CPartModels* models = part->GetModels();
    return models ? models->GetSlotModel(tag) : nullptr;
}

PartModelHandle CKZRData::GetModel1400() const
{
    return ModelOf(0x1400, true);
}

PartModelHandle CKZRData::GetModel1401() const
{
    return ModelOf(0x1401, true);
}

PartModelHandle CKZRData::GetModel1402() const
{
    return ModelOf(0x1402, false);
}

PartModelHandle CKZRData::GetModel1403() const
{
    return ModelOf(0x1403, true);
}

PartModelHandle CKZRData::GetModel1404() const
{
    return ModelOf(0x1404, false);
}

PartModelHandle CKZRData::GetModel1405() const
{
    return ModelOf(0x1405, false);
}

PartModelHandle CKZRData::GetModel1406() const
{
    return ModelOf(0x1406, false);
}

PartModelHandle CKZRData::GetModel1407() const
{
    return ModelOf(0x1407, false);
}

PartModelHandle CKZRData::GetModel140B() const
{
    return ModelOf(0x140B, false);
}

PartModelHandle CKZRData::GetModel140C() const
{
    return ModelOf(0x140C, false);
}

PartModelHandle CKZRData::GetModel2008() const
{
    return ModelOf(0x2008, false);
}

PartModelHandle CKZRData::GetModel2009() const
{
    return ModelOf(0x2009, true);
}
