/*
 * Converts index entries to and from their 48-byte form and checks formula names before they are
 * used as file names.
 */
#include "formula/index_entry.h"

#include "platform/paths.h"

namespace lq::formula {

// Field widths 1+1+9+21+4+4+4+4 add up to the 48 bytes of kIndexEntrySize; changing one width
// shifts every later field and entry in former.idx.
void encodeIndexEntry(ByteWriter& w, const IndexEntry& e) {
    w.u8(e.type).u8(e.flags).fixedText(e.name, 9).fixedText(e.description, 21);
    w.i32(e.offset).i32(e.length).u32(e.base).u32(0);  // the run-time link is never stored
}

IndexEntry decodeIndexEntry(ByteReader& r) {
    IndexEntry e;
    e.type = r.u8();
    e.flags = r.u8();
    e.name = r.fixedText(9);
    e.description = r.fixedText(21);
    e.offset = r.i32();
    e.length = r.i32();
    e.base = r.u32();
    r.skip(4);
    return e;
}

bool isValidFormulaName(std::string_view name) {
    if (name.empty() || name.size() > kMaxNameBytes) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c >= 0x81 && c <= 0xFE) {
            // GBK lead byte: a trail byte must follow inside the name.
            if (i + 1 >= name.size()) return false;
            const auto t = static_cast<unsigned char>(name[i + 1]);
            // The trail byte may be 0x40 to 0xFE except 0x7F and is consumed with the lead, so 8
            // bytes hold at most four double-byte characters.
            if (t < 0x40 || t == 0x7F || t == 0xFF) return false;
            ++i;
            continue;
        }
        // Single bytes 0x80 and 0xFF and every other ASCII character end up here and are refused.
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    // Passing the character rule is not enough: the name must also pass isSafeFileName.
    return isSafeFileName(name);
}

}  // namespace lq::formula
