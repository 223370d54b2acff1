// Building the models of the parts a layout uses.
#include "layout/objects/base/models/part_model_build.h"

#include <cstdint>
#include <vector>

#include "core/base/app_log.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/objects/trains/train.h"
#include "layout/objects/trains/train_car.h"
#include "layout/parts/package_part_stores.h"
#include "layout/parts/parts.h"
#include "layout/parts/train_parts.h"

namespace {
// Walks the document's objects once and builds the models their parts still lack, reading the data
// from the package stores. Structure and track parts are found by part id in the structure store,
// car parts by train and type id in the train store. Both routes pass over a part that is already
// built, so objects sharing a part cause one build. The stores stay open for the whole walk, and
// one data buffer serves every load.
constexpr int kTrainObjectType = 0x3009;
} // namespace

bool HasStructureModels(int typeCode)
{
    // The ranges are closed: 0x1005 and 0x2003 pass, 0x1006 and 0x2004 do not.
    return typeCode == 1 || (typeCode >= 0x1000 && typeCode <= 0x1005) || (typeCode >= 0x2001 && typeCode <= 0x2003) ||
           typeCode == 0x2007;
}

int BuildDocumentModels(CKZRDataList& objects, CPackagePartStores& stores, RenderDeviceHandle device)
{
    stores.OpenPartStores();
    CVDisk& structures = stores.GetStructureStore();
    CVDisk& trains = stores.GetTrainStore();
    int built = 0;
    std::vector<std::uint8_t> data;
    for (CKZRData* object = objects.GetFirst(); object; object = static_cast<CKZRData*>(object->GetNext())) {
        if (HasStructureModels(object->typeCode)) {
            CKZRParts* part = object->part;
            if (!part || part->IsModelBuilt())
                continue;
            // The scan settles whether the store has the part at all; the load then goes by part
            // id, not by entry index.
            for (std::size_t i = 0; i < structures.GetEntryCount(); ++i) {
                const VDiskEntry& entry = structures.GetEntry(i);
                if (entry.id != part->partId)
                    continue;
                // An entry that cannot be read builds nothing.
                if (!structures.LoadDataVector(part->partId, 0, data))
                    continue;
                // Later entries of the same part find it built.
                part->BuildModel(device, data.data(), data.size());
                ++built;
                break;
            }
            continue;
        }
        if (object->typeCode != kTrainObjectType)
            continue;
        // The cast guards against an object that has the train type code but is of another class.
        auto* train = dynamic_cast<CKZRSYSTrain*>(object);
        if (!train)
            continue;
        for (const auto& car : train->cars) {
            // Cars without a part are passed over, as are cars whose part an earlier car had
            // built.
            CKZRTrainParts* carPart = car ? car->part : nullptr;
            if (!carPart || carPart->modelBuilt)
                continue;
            if (!trains.FindEntry(carPart->trainId, carPart->typeId) ||
                !trains.LoadDataVector(carPart->trainId, carPart->typeId, data))
                continue;
            carPart->BuildModel(device, data.data(), data.size());
            ++built;
        }
    }
    stores.ClosePartStores();
    return built;
}
