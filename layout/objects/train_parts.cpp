/*
 * Reads the train data of a car type, a run of records with a type, a length and a payload.
 * ReadTrainData walks the whole run, fills the template's fields and succeeds only on reaching the
 * end record. PeekTrainKey steps over the raw bytes by itself and takes just the two ids, so a
 * caller can learn them without a template.
 */
#include "layout/objects/train_parts.h"

#include "core/app_log.h"
#include "layout/objects/part_records.h"

HRESULT CKZRTrainParts::ReadTrainData(const std::uint8_t* blob, std::size_t size, CXDevice* device)
{
    PartRecordWalk walk(blob, size);
    PartRecord record;
    while (walk.Next(record)) {
        const std::uint8_t* p = record.payload;
        switch (record.type) {
        case kPartRecordEnd:
            // The key is put together here and not in the id cases, so the two id records may come
            // in either order. Type id 0xF001 with train id 2 gives 0xF0010002, which lies in the
            // user-made range.
            key = typeId * 0x10000u + trainId;
            return S_OK;
        case 0x1001: {
            std::uint16_t magic = record.size >= 2 ? PartU16(p) : 0;
            if (magic != kSectionMagicCH && magic != kSectionMagicQH) {
                BootLog().Print("ERROR : TRAIN DATA SECTION");
                return E_FAIL;
            }
            break;
        }
        case 0x1002:
            if (record.size < 2)
                goto short_record;
            trainId = PartU16(p);
            break;
        case 0x1003:
            if (record.size < 4)
                goto short_record;
            carType = PartU32(p);
            break;
        case 0x1004:
            if (record.size < 128)
                goto short_record;
            name.SetText(PartText(p, 64, 63));
            break;
        case 0x1007:
            if (record.size < 130)
                goto short_record;
            typeId = PartU16(p);
            typeName.SetText(PartText(p + 2, 64, 63));
            break;
        default:
            break;
        }
    }
    BootLog().Print("train data refused at offset %zu: %s", walk.GetOffset(),
                    walk.IsDamaged() ? "record runs past the end of the data" : "no end record");
    return E_FAIL;
short_record:
    BootLog().Print("train data refused at offset %zu: record shorter than its layout", record.offset);
    return E_FAIL;
}

TrainKeyPeek PeekTrainKey(const std::uint8_t* blob, std::size_t size)
{
    TrainKeyPeek peek;
    if (!blob)
        return peek;
    std::size_t offset = 0;
    // The subtraction cannot wrap: a step is taken only after it is known to fit the bytes left,
    // so offset stays at or below size.
    while (size - offset >= 8) {
        std::uint32_t type = PartU32(blob + offset);
        std::uint32_t length = PartU32(blob + offset + 4);
        if (type == kPartRecordEnd || type == 0x1016)
            break;
        // The two id records are stepped by their layout, as the stores'
        // writers always made them.
        std::size_t step;
        if (type == 0x1002) {
            step = 10;
            if (size - offset < step)
                break;
            peek.trainId = PartU16(blob + offset + 8);
        } else if (type == 0x1007) {
            // 266 is the 8-byte head plus 258 bytes of payload, whatever the length field says.
            step = 266;
            if (size - offset < step)
                break;
            peek.typeId = PartU16(blob + offset + 8);
        } else {
            if (length > size - offset - 8)
                break;
            step = 8 + static_cast<std::size_t>(length);
        }
        offset += step;
    }
    // Zero stands for an id that was not met before the walk stopped.
    peek.found = peek.trainId != 0 && peek.typeId != 0;
    return peek;
}
