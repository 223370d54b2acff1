/*
 * Moves container models between the application's container store and the files that embed them.
 * For saving, WriteUsedContainerModels marks the models the given trains carry, then writes a
 * begin record, one record per model the store can give and an end record. For loading, the record
 * reader and the older block reader both check a model's length and MD5 digest before handing it
 * to ImportEmbeddedModel, which compares its version with the store. The used marks are state of
 * the shared container service, so they are cleared before each collection.
 */
#include "layout/objects/trains/embedded_models.h"

#include <limits>

#include "core/app/app_base.h"
#include "core/app/app_services.h"
#include "core/base/app_log.h"
#include "core/io/chunk_record.h"
#include "core/io/disk_file.h"
#include "core/math/md5.h"
#include "layout/objects/trains/train.h"
#include "platform/encoding/byte_order.h"

namespace {

// Writes a record that has a tag and no payload, as used for the begin and end markers.
bool WriteEmpty(CDiskFile& file, std::uint32_t tag)
{
    CChunkRecord record;
    record.Begin(tag);
    return record.Write(file) >= 0;
}

} // namespace

// A model record whose parts fit its chunk and whose digest matches its data:
// its key, version and data.
bool ReadEmbeddedModelRecord(CChunkRecord& record, char16_t (&key)[48], std::int64_t& version,
                             std::vector<std::uint8_t>& data)
{
    std::uint8_t keyBytes[96];
    std::uint8_t digest[16];
    if (!record.GetBytes(keyBytes, sizeof keyBytes))
        return false;
    version = record.GetInt64();
    if (!record.GetBytes(digest, sizeof digest))
        return false;
    const std::int32_t length = record.GetInt();
    // The data block carries a 4-byte length of its own besides the one just read, hence the 4.
    // The check stands before the allocation, so a damaged length cannot size the vector: for
    // length 1000 exactly 1004 bytes must be left.
    if (record.IsReadPastEnd() || length < 0 || record.GetRemaining() != 4 + static_cast<std::size_t>(length))
        return false;
    data.assign(static_cast<std::size_t>(length), 0);
    if (!record.GetBytes(data.data(), data.size()) || record.IsReadPastEnd() || record.GetRemaining() != 0)
        return false;
    MD5 md5(data.data(), data.size());
    if (!Equal16Bytes(md5.raw_digest().data(), digest))
        return false;
    for (int i = 0; i < 48; ++i)
        key[i] = static_cast<char16_t>(LoadLE16(keyBytes + 2 * i));
    // The last unit is overwritten, so a key has at most 47 units and can be used as a terminated
    // string.
    key[47] = u'\0';
    return true;
}

bool TakeEmbeddedModelRecord(CChunkRecord& record)
{
    char16_t key[48];
    std::int64_t version = 0;
    std::vector<std::uint8_t> data;
    if (!ReadEmbeddedModelRecord(record, key, version, data)) {
        BootLog().Print("embedded model dropped (length or digest does not match)");
        return false;
    }
    return ImportEmbeddedModel(key, version, data.data(), data.size());
}

int TakeOlderModelRecords(const std::uint8_t* data, std::size_t length)
{
    constexpr std::uint32_t kOlderModel = 0x9201, kOlderModelsEnd = 0x920F;
    constexpr std::size_t kModelHead = 96 + 8 + 16 + 4;
    int imported = 0;
    std::size_t at = 0;
    // at moves past a payload only after its size was compared with the bytes left, so length - at
    // does not wrap.
    while (length - at >= 8) {
        const std::uint32_t tag = LoadLE32(data + at);
        const std::uint32_t size = LoadLE32(data + at + 4);
        at += 8;
        if (tag == kOlderModelsEnd || tag == kEmbeddedModelsEnd)
            break;
        if (size > length - at) {
            BootLog().Print("older formation file: a container model record runs past its block");
            break;
        }
        const std::uint8_t* payload = data + at;
        at += size;
        if (tag != kOlderModel && tag != kEmbeddedModel)
            continue;
        // {96-byte key; int64 version; 16-byte digest; uint32 n; n bytes}
        const std::uint32_t dataLength = size >= kModelHead ? LoadLE32(payload + 96 + 8 + 16) : 0;
        // The head is 96 + 8 + 16 + 4 = 124 bytes, so a record of size 1124 must announce 1000
        // bytes of data. A record shorter than the head gets dataLength 0 above without being
        // read, and the first test refuses it before the subtraction can wrap.
        if (size < kModelHead || dataLength != size - kModelHead) {
            BootLog().Print("older formation file: a container model record does not hold its data");
            break;
        }
        const std::uint8_t* model = payload + kModelHead;
        const MD5 md5(model, dataLength);
        if (!Equal16Bytes(md5.raw_digest().data(), payload + 96 + 8)) {
            BootLog().Print("older formation file: a container model does not match its digest");
            break;
        }
        char16_t key[48];
        for (int i = 0; i < 48; ++i)
            key[i] = static_cast<char16_t>(LoadLE16(payload + 2 * i));
        key[47] = u'\0';
        const auto version = static_cast<std::int64_t>(LoadLE64(payload + 96));
        if (ImportEmbeddedModel(key, version, model, dataLength))
            ++imported;
    }
    return imported;
}

// False covers several cases alike: no application, a model already held, and a failed import.
// Only the last is logged.
bool ImportEmbeddedModel(const char16_t* key, std::int64_t version, const std::uint8_t* data, std::size_t length)
{
    CAppBase* app = CAppBase::Get();
    if (!app)
        return false;
    ContainerListService& containers = app->Containers();
    // The store keeps the newest version it was given: a model it holds at
    // this version or a newer one stays as it is.
    if (containers.IsStoredModel(key, version))
        return false;
    if (containers.ImportModel(data, length) != S_OK) {
        BootLog().Print("embedded models: an embedded container model could not be imported");
        return false;
    }
    return true;
}

bool WriteUsedContainerModels(CDiskFile& file, const std::vector<CKZRSYSTrain*>& trains)
{
    CAppBase* app = CAppBase::Get();
    if (!app)
        return true;
    ContainerListService& containers = app->Containers();
    // Marks left by an earlier collection would otherwise bring models of other trains into this
    // file.
    containers.ClearUsedMarks();
    for (CKZRSYSTrain* train : trains)
        train->CollectUsedContainers();
    if (containers.CountUsed() == 0)
        return true;
    if (!WriteEmpty(file, kEmbeddedModelsBegin))
        return false;
    bool written = true;
    // When the store does not open, the begin and end records are still written as an empty pair
    // and the save counts as successful.
    if (containers.OpenModelStore()) {
        std::u16string key;
        std::int64_t version = 0;
        std::vector<std::uint8_t> data;
        CChunkRecord record;
        for (bool more = containers.FirstUsedModel(key, version); more && written;
             more = containers.NextUsedModel(key, version)) {
            // A model the store cannot give is left out of the file.
            if (containers.ReadStoredModel(key.c_str(), data) != S_OK || data.empty() ||
                data.size() > std::size_t(std::numeric_limits<std::int32_t>::max() - 256)) {
                BootLog().PrintW(u"embedded models: container model %s is not in the store and is left out",
                                 key.c_str());
                continue;
            }
            std::uint8_t keyBytes[96] = {};
            // At most 47 units are copied into the zeroed block, which leaves the 48th as
            // terminator, matching the reader.
            for (std::size_t i = 0; i < key.size() && i < 47; ++i)
                StoreLE16(keyBytes + 2 * i, key[i]);
            const MD5 md5(data.data(), data.size());
            record.Begin(kEmbeddedModel);
            record.PutBytes(keyBytes, sizeof keyBytes);
            record.PutInt64(version);
            record.PutBytes(md5.raw_digest().data(), 16);
            record.PutInt(static_cast<std::int32_t>(data.size()));
            record.PutBytesByReference(data.data(), static_cast<std::int32_t>(data.size()));
            // A failed write ends the loop through its condition, not by a return, so the store is
            // still closed below.
            written = record.Write(file) >= 0;
        }
        containers.CloseModelStore();
    } else {
        BootLog().Print("embedded models: the container store cannot be opened; no model is embedded");
    }
    return written && WriteEmpty(file, kEmbeddedModelsEnd);
}
