// The user-made train map of a layout file.
#include "layout/document/file/user_train_map.h"

#include <algorithm>

#include "core/app/app_base.h"
#include "core/base/app_log.h"
#include "core/io/chunk_record.h"

// A true return means the tag belongs to the train map, even when the record itself was dropped;
// false leaves the tag to the caller.
bool UserTrainIdMap::ReadChunk(CChunkRecord& record)
{
    switch (record.GetTag()) {
    case kUserTrainCount: {
        const std::int32_t count = record.GetInt();
        // The count only sizes the reservation. Records are appended as they arrive, so a wrong
        // count loses none of them, and kMaxRecords bounds the memory a huge one can claim.
        if (count > 0)
            m_records.reserve(std::min<std::size_t>(static_cast<std::size_t>(count), kMaxRecords));
        return true;
    }
    case kUserTrainRecord: {
        const char16_t* text = record.GetWCString();
        const std::uint32_t gid = static_cast<std::uint32_t>(record.GetInt());
        // Both fields are read before this test, so one check catches a record cut short in
        // either.
        if (record.IsReadPastEnd() || m_records.size() >= kMaxRecords) {
            BootLog().Print("layout file: user train record dropped (%s)",
                            record.IsReadPastEnd() ? "cut short" : "too many");
            return true;
        }
        UserTrainIdRecord r;
        const std::u16string_view idstr(text ? text : u"");
        std::copy_n(idstr.data(), std::min<std::size_t>(idstr.size(), 255), r.idstr);
        r.savedGid = gid;
        std::uint32_t local = 0;
        if (CAppBase* app = CAppBase::Get())
            if (!app->UserTrains().FindUserTrain(std::u16string(r.idstr), local))
                local = 0;
        // A local gid of 0 means the train was not found here; WriteUserTrainChunks then falls
        // back to the saved gid.
        r.localGid = local;
        m_records.push_back(r);
        return true;
    }
    case kUserTrainEnd:
        return true;
    default:
        return false;
    }
}

// The first record with the saved gid wins. A gid without a record and a train not found here both
// give 0.
std::uint32_t UserTrainIdMap::MapGid(std::uint32_t savedGid) const
{
    for (const UserTrainIdRecord& r : m_records)
        if (r.savedGid == savedGid)
            return r.localGid;
    return 0;
}

// Saved and local gid become the same key, because the file just written carries that key; MapGid
// then returns such a key unchanged.
void UserTrainIdMap::KeepWritten(const std::vector<RegisteredUserTrain>& written)
{
    m_records.clear();
    for (const RegisteredUserTrain& t : written) {
        if (m_records.size() >= kMaxRecords)
            break;
        UserTrainIdRecord r;
        std::copy_n(t.idText.data(), std::min<std::size_t>(t.idText.size(), 255), r.idstr);
        r.savedGid = r.localGid = t.key;
        m_records.push_back(r);
    }
}

// Registered trains come first, then carried ones whose id text is not among them, so a layout
// keeps trains that are not registered here. A carried record with saved gid 0x10 and local gid 0
// is written under 0x10. The lists are merged before writing because the count record precedes the
// trains.
bool WriteUserTrainChunks(CDiskFile& file, const std::vector<RegisteredUserTrain>& registered, UserTrainIdMap& carried)
{
    std::vector<RegisteredUserTrain> records = registered;
    for (const UserTrainIdRecord& r : carried.Records()) {
        const std::u16string_view idstr(r.idstr);
        if (std::any_of(records.begin(), records.end(),
                        [&](const RegisteredUserTrain& t) { return t.idText == idstr; }))
            continue;
        // The cars of a train that was found here carry its local key.
        const std::uint32_t key = r.localGid ? r.localGid : r.savedGid;
        // Two records under one key would send the cars to the first.
        if (std::any_of(records.begin(), records.end(), [&](const RegisteredUserTrain& t) { return t.key == key; })) {
            BootLog().Print("layout file: carried user train %08x shares its key with another; not kept", key);
            continue;
        }
        // Later carried records are compared with this one too, so duplicates within the carried
        // list are also left out.
        records.push_back({std::u16string(idstr), key});
    }
    CChunkRecord record;
    record.Begin(kUserTrainCount);
    record.PutInt(static_cast<std::int32_t>(records.size()));
    if (record.Write(file) < 0)
        return false;
    for (const RegisteredUserTrain& t : records) {
        record.Begin(kUserTrainRecord);
        record.PutWString(t.idText);
        record.PutInt(static_cast<std::int32_t>(t.key));
        if (record.Write(file) < 0)
            return false;
    }
    record.Begin(kUserTrainEnd);
    if (record.Write(file) < 0)
        return false;
    // Reached only after every write succeeded; a failed save leaves the carried records as they
    // were.
    carried.KeepWritten(records);
    return true;
}
