#pragma once
// The product records of the parts data: one per (kind code, maker code)
// pair met while reading parts, named by the first part that named the pair.
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/base/link_tree.h"
#include "core/text/local_text.h"

class CPartsProduct : public CLinkTree {
public:
    CPartsProduct(std::uint32_t kindCode, std::uint32_t makerCode, std::u16string_view name);
    ~CPartsProduct() override = default;

    std::uint32_t GetKindCode() const { return m_kindCode; }
    std::uint32_t GetMakerCode() const { return m_makerCode; }
    // Shown in the object panel as "TYPE:%s".
    CLocalText& GetName() { return m_name; }

private:
    std::uint32_t m_kindCode;
    std::uint32_t m_makerCode;
    CLocalText m_name;
};

class CPartsProductRegistry {
public:
    CPartsProductRegistry() = default;
    CPartsProductRegistry(const CPartsProductRegistry&) = delete;
    CPartsProductRegistry& operator=(const CPartsProductRegistry&) = delete;
    ~CPartsProductRegistry();

    // The product of the pair; made (with this name) the first time.
    CPartsProduct* FindOrAdd(std::uint32_t kindCode, std::uint32_t makerCode, std::u16string_view name);
    CPartsProduct* Find(std::uint32_t kindCode, std::uint32_t makerCode) const;
    // The first product in key order with this maker code: the one with the
    // smallest kind code.
    CPartsProduct* FindByMaker(std::uint32_t makerCode) const;
    // Unlinks and deletes every product.
    void Clear();

    std::size_t GetCount() const { return m_index.size(); }
    CLinkTree* GetHead() const { return m_head; }

private:
    struct IndexEntry {
        std::uint64_t key;
        CPartsProduct* product;
    };
    std::size_t LowerBound(std::uint64_t key) const;

    CLinkTree* m_head = nullptr;
    std::vector<IndexEntry> m_index;
};
