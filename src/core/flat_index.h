#pragma once
// Open-addressing hash index from a 64-bit hash to a table index. Lookups never allocate; the
// caller confirms a candidate with its own equality test, so colliding hashes are harmless.

#include <bit>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/bulk_allocator.h"

namespace lq {

class FlatIndex {
public:
    void reset(std::size_t entries) {
        const std::size_t cap = std::bit_ceil(std::max<std::size_t>(16, entries * 2));
        m_slots.assign(cap, Slot{});
        m_mask = cap - 1;
    }
    void clear() { m_slots.clear(); m_mask = 0; }

    // First inserted index whose hash matches and for which eq(index) holds; -1 when none.
    template <class Eq>
    int find(std::uint64_t hash, Eq&& eq) const {
        if (m_slots.empty()) return -1;
        for (std::size_t p = hash & m_mask;; p = (p + 1) & m_mask) {
            const Slot& s = m_slots[p];
            if (s.index < 0) return -1;
            if (s.hash == hash && eq(s.index)) return s.index;
        }
    }
    void insert(std::uint64_t hash, int index) {
        for (std::size_t p = hash & m_mask;; p = (p + 1) & m_mask) {
            if (m_slots[p].index < 0) {
                m_slots[p] = Slot{hash, index};
                return;
            }
        }
    }

    static std::uint64_t mix(std::uint64_t x) {
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdULL;
        x ^= x >> 33;
        x *= 0xc4ceb9fe1a85ec53ULL;
        x ^= x >> 33;
        return x;
    }
    static std::uint64_t hashText(std::string_view s) {
        std::uint64_t h = 0xcbf29ce484222325ULL;
        for (unsigned char c : s) h = (h ^ c) * 0x100000001b3ULL;
        return mix(h);
    }

private:
    struct Slot {
        std::uint64_t hash = 0;
        int index = -1;
    };
    BulkVector<Slot> m_slots;
    std::size_t m_mask = 0;
};

}  // namespace lq
