#pragma once
// Open-addressing index from a record key's 64-bit hash to the record's position in its list.
// The caller confirms a candidate against the record itself (eq), so colliding hashes are
// harmless and the index keeps no copy of the key. Slots sit in one array: a lookup costs one
// cache line for the slot and one for the record, which keeps a broker return within a few
// hundred nanoseconds on a list of 100,000 orders. Records are never removed one by one (a new
// trading day clears the whole list), so there are no tombstones.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

namespace lq {

class RecordIndex {
public:
    void clear() {
        m_slots.clear();
        m_mask = 0;
        m_count = 0;
    }
    void reserve(std::size_t records) {
        if (records * 2 > m_slots.size()) rehash(std::bit_ceil(std::max<std::size_t>(16, records * 2)));
    }

    // The position of the record whose hash matches and for which eq(position) holds; -1 if none.
    template <class Eq>
    std::int32_t find(std::uint64_t hash, Eq&& eq) const {
        if (m_slots.empty()) return -1;
        for (std::size_t p = hash & m_mask;; p = (p + 1) & m_mask) {
            const Slot& s = m_slots[p];
            if (s.index < 0) return -1;
            if (s.hash == hash && eq(s.index)) return s.index;
        }
    }
    // Points the key to `index`: replaces the slot of a record with the same key (eq), else adds.
    template <class Eq>
    void assign(std::uint64_t hash, std::int32_t index, Eq&& eq) {
        if ((m_count + 1) * 2 > m_slots.size()) rehash(std::max<std::size_t>(16, m_slots.size() * 2));
        for (std::size_t p = hash & m_mask;; p = (p + 1) & m_mask) {
            Slot& s = m_slots[p];
            if (s.index < 0) {
                s = Slot{hash, index};
                ++m_count;
                return;
            }
            if (s.hash == hash && eq(s.index)) {
                s.index = index;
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
    static std::uint64_t combine(std::uint64_t a, std::uint64_t b) { return mix(a ^ (mix(b) + 0x9e3779b97f4a7c15ULL)); }

private:
    struct Slot {
        std::uint64_t hash = 0;
        std::int32_t index = -1;
    };
    void rehash(std::size_t capacity) {
        std::vector<Slot> old = std::move(m_slots);
        m_slots.assign(capacity, Slot{});
        m_mask = capacity - 1;
        for (const Slot& s : old) {
            if (s.index < 0) continue;
            std::size_t p = s.hash & m_mask;
            while (m_slots[p].index >= 0) p = (p + 1) & m_mask;
            m_slots[p] = s;
        }
    }

    std::vector<Slot> m_slots;
    std::size_t m_mask = 0;
    std::size_t m_count = 0;
};

}  // namespace lq
