#pragma once
// CKZRTrainParts: the template of one car type, read from its train data
// (a record stream). This holds what the parts library keys and lists the
// template by; the car's node tree and models are read with the cars.
#include <cstddef>
#include <cstdint>

#include "core/link_tree.h"
#include "core/local_text.h"
#include "core/result.h"

class CXDevice;

class CKZRTrainParts : public _im_linktree {
public:
    static constexpr std::uint16_t kSectionMagicCH = 0x4843;
    static constexpr std::uint16_t kSectionMagicQH = 0x4851;
    // Train keys from type id 0xF000 up belong to user-made trains.
    static constexpr std::uint32_t kFirstUserTrainKey = 0xF0000000u;

    CKZRTrainParts() = default;
    ~CKZRTrainParts() override = default;
    CKZRTrainParts(const CKZRTrainParts&) = delete;
    CKZRTrainParts& operator=(const CKZRTrainParts&) = delete;

    // Fills a freshly constructed template. E_FAIL for a wrong section magic
    // ("ERROR : TRAIN DATA SECTION" in the boot log) and for data that ends
    // before its end record or holds a record that does not fit it.
    HRESULT ReadTrainData(const std::uint8_t* blob, std::size_t size, CXDevice* device);

    std::int32_t inUseCount = 0;  // cars built from this template
    std::uint32_t key = 0;        // type id x 0x10000 + train id
    std::uint32_t typeId = 0;
    std::uint32_t trainId = 0;
    std::uint32_t carType = 0;
    CLocalText name;
    CLocalText typeName;
};

struct TrainKeyPeek {
    std::uint32_t trainId = 0;
    std::uint32_t typeId = 0;
    bool found = false;  // both ids non-zero
};
// The two ids of a train data blob, read without building anything. The ids
// must come before the maximum-speed record (0x1016), where the walk stops.
TrainKeyPeek PeekTrainKey(const std::uint8_t* blob, std::size_t size);
