#pragma once
// Container models embedded in layout and formation files: 0x10210, one
// 0x10211 per model {96-byte key, int64 version, 16-byte MD5 of the data,
// int32 n, the n data bytes as the container store keeps them}, 0x1021F.
// The models themselves live with the application's container list, reached
// through its service.
#include <cstddef>
#include <cstdint>
#include <vector>

class CChunkRecord;
class CDiskFile;
class CKZRSYSTrain;

enum EmbeddedModelTag : std::uint32_t {
    kEmbeddedModelsBegin = 0x10210,
    kEmbeddedModel = 0x10211,
    kEmbeddedModelsEnd = 0x1021F,
};

// Embeds every model the cars of the given trains carry, with the data the
// container store holds for it; nothing at all when no car carries one.
// False when the file did not take a record.
bool WriteUsedContainerModels(CDiskFile& file, const std::vector<CKZRSYSTrain*>& trains);
// A model record whose parts fit it and whose digest matches its data: its
// key, version and data.
bool ReadEmbeddedModelRecord(CChunkRecord& record, char16_t (&key)[48], std::int64_t& version,
                             std::vector<std::uint8_t>& data);
// A model taken from a file: imported unless the store already holds its key
// at this version or a newer one. True when imported.
bool ImportEmbeddedModel(const char16_t* key, std::int64_t version, const std::uint8_t* data, std::size_t length);
// Reads a 0x10211 record and imports its model as above; a damaged record is
// dropped with a log line. True when imported.
bool TakeEmbeddedModelRecord(CChunkRecord& record);
// The model block of older formation files: records {int32 tag, int32 size,
// payload} of models in the layout of 0x10211 (older tag 0x9201) up to an end
// record, each imported as above. A record that runs past the block or whose
// digest does not match ends the block with a log line. The number imported.
int TakeOlderModelRecords(const std::uint8_t* data, std::size_t length);
