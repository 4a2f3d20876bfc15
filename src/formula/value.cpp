/*
 * Classifies tree node codes and packs a Value into its 10-byte record: a 2-byte kind followed by
 * an 8-byte payload. Number, LineRef and Call each have their own payload layout, and every other
 * kind shares one. encodeValue and decodeValue must keep these layouts identical, or every later
 * record in a block is read out of step.
 */
#include "formula/value.h"

namespace lq::formula {

bool isOperatorCode(std::uint16_t code) {
    switch (code) {
        case 42: case 43: case 45: case 47:
        case 260: case 261: case 262: case 263: case 264: case 265: case 266: case 267: case 268:
            return true;
        default:
            return false;
    }
}

void encodeValue(ByteWriter& w, const Value& v) {
    w.u16(static_cast<std::uint16_t>(v.kind));
    switch (v.kind) {
        case Kind::Number:
            w.f64(v.number);
            break;
        case Kind::LineRef:
            // The line index fills four bytes, and the zero float pads the payload to eight.
            w.i32(v.code).f32(0.0f);
            break;
        case Kind::Call:
            // Four 16-bit fields (function code, first and last argument, start count) fill the
            // eight bytes exactly.
            w.i16(static_cast<std::int16_t>(v.code)).i16(v.firstArg).i16(v.lastArg).i16(v.startCount);
            break;
        default:
            // i32 value, then the variety prefix byte (zero for kinds that have none), then padding.
            w.i32(v.code).u8(v.prefix).zeros(3);
            break;
    }
}

Value decodeValue(ByteReader& r) {
    Value v;
    v.kind = static_cast<Kind>(r.u16());
    switch (v.kind) {
        case Kind::Number:
            v.number = r.f64();
            break;
        case Kind::LineRef:
            v.code = r.i32();
            // Skips the four padding bytes so that the reader always ends 10 bytes after the kind.
            r.skip(4);
            break;
        case Kind::Call:
            v.code = r.i16();
            v.firstArg = r.i16();
            v.lastArg = r.i16();
            v.startCount = r.i16();
            break;
        default:
            // Unknown kinds are also read in this layout; whether the kind is allowed is left to
            // the caller.
            v.code = r.i32();
            v.prefix = r.u8();
            r.skip(3);
            break;
    }
    return v;
}

}  // namespace lq::formula
