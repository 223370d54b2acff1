#pragma once
// Which user-made trains a layout file names and under which part keys, so
// that a layout opened on another installation (where the same trains have
// other keys) finds its cars again. The file holds one record per train:
// its id text and the key it had when the file was saved.
//
// Saving writes the trains registered here and, after them, every record
// the file carried whose train is not registered here: a layout saved
// while logged out (or on an installation without those trains) keeps the
// map its cars need.
#include <cstdint>
#include <string>
#include <vector>

#include "core/app/app_services.h"

class CChunkRecord;
class CDiskFile;

enum UserTrainChunkTag : std::uint32_t {
    kUserTrainCount = 0x10220,
    kUserTrainRecord = 0x10221,
    kUserTrainEnd = 0x1022F,
};

struct UserTrainIdRecord {
    char16_t idstr[256] = {};
    std::uint32_t savedGid = 0;
    std::uint32_t localGid = 0; // 0 when the train is not registered here
};

class UserTrainIdMap {
public:
    // Records kept at most; the list never holds more trains than this.
    static constexpr std::size_t kMaxRecords = 4096;

    // True when the chunk is one of the user-train chunks (and was taken).
    bool ReadChunk(CChunkRecord& record);
    // The local key of a saved key; 0 when the file named no such train or
    // it is not registered here.
    std::uint32_t MapGid(std::uint32_t savedGid) const;
    bool IsEmpty() const { return m_records.empty(); }
    void Clear() { m_records.clear(); }
    const std::vector<UserTrainIdRecord>& Records() const { return m_records; }
    // After a save: the records just written, each under the key the
    // document's cars now carry.
    void KeepWritten(const std::vector<RegisteredUserTrain>& written);

private:
    std::vector<UserTrainIdRecord> m_records;
};

// Writes the count, one record per registered train and then one per
// carried record not among them, and the end chunk; the map then holds
// what was written, so that a later save while logged out keeps it. False
// when a write failed.
bool WriteUserTrainChunks(CDiskFile& file, const std::vector<RegisteredUserTrain>& registered, UserTrainIdMap& carried);
