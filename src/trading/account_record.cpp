/*
 * Writes and reads the two fixed account blocks field by field, in the order of their packed
 * layouts. encode and decode must keep exactly the same sequence, since each field's offset
 * follows from the sizes written before it.
 */
#include "trading/account_record.h"

namespace lq {

void AccountIdentity::encode(ByteWriter& w) const {
    w.u8(brokerKey).u16(ownIndex).i16(accountNumber).chars(accountId);
    // Exactly the field's size in zeros (17 bytes), keeping the later transportFlags at byte 40 of
    // the 41-byte block.
    w.zeros(passwordField.size());  // never written out, whatever the field holds
    w.u8(transportFlags);
}

AccountIdentity AccountIdentity::decode(ByteReader& r) {
    AccountIdentity a;
    a.brokerKey = r.u8();
    a.ownIndex = r.u16();
    a.accountNumber = r.i16();
    r.chars(a.accountId);
    // The wire bytes are skipped rather than read, so passwordField stays all zero after decode
    // whatever the sender put there.
    r.skip(a.passwordField.size());
    a.transportFlags = r.u8();
    return a;
}

void AccountFunds::encode(ByteWriter& w) const {
    w.f64(preBalance).f64(available).f64(closeProfit).f64(positionProfit).f64(margin).f64(deliveryMargin);
    w.f64(frozenMargin).f64(otherFrozen).f64(pledge).f64(cashInOut).f64(commission).f64(dynamicEquity);
    // riskDegree is a 4-byte float and reserved100 one byte, which is why cashDifference starts at
    // the odd offset 101.
    w.f32(riskDegree).u8(reserved100).f64(cashDifference).f64(currencyPledgedIn);
    w.f64(usd.preDeposit).f64(usd.deposit).f64(usd.withdraw).f64(usd.available).f64(usd.withdrawQuota);
    w.f64(usd.preMortgageIn).f64(usd.preMortgageOut).f64(usd.mortgageIn).f64(usd.mortgageOut);
    w.f64(usd.mortgageAvailable).f64(usd.mortgageable);
    // The reserved blocks are written as held, so a decoded record encodes back to the same bytes.
    w.u8(reserved205).chars(customerName).i32(fundsTime).bytes(reserved219).bytes(tradingCodes);
    w.bytes(reserved228).bytes(reserved231);
}

AccountFunds AccountFunds::decode(ByteReader& r) {
    AccountFunds f;
    f.preBalance = r.f64();
    f.available = r.f64();
    f.closeProfit = r.f64();
    f.positionProfit = r.f64();
    f.margin = r.f64();
    f.deliveryMargin = r.f64();
    f.frozenMargin = r.f64();
    f.otherFrozen = r.f64();
    f.pledge = r.f64();
    f.cashInOut = r.f64();
    f.commission = r.f64();
    f.dynamicEquity = r.f64();
    f.riskDegree = r.f32();
    f.reserved100 = r.u8();
    f.cashDifference = r.f64();
    f.currencyPledgedIn = r.f64();
    f.usd.preDeposit = r.f64();
    f.usd.deposit = r.f64();
    f.usd.withdraw = r.f64();
    f.usd.available = r.f64();
    f.usd.withdrawQuota = r.f64();
    f.usd.preMortgageIn = r.f64();
    f.usd.preMortgageOut = r.f64();
    f.usd.mortgageIn = r.f64();
    f.usd.mortgageOut = r.f64();
    f.usd.mortgageAvailable = r.f64();
    f.usd.mortgageable = r.f64();
    f.reserved205 = r.u8();
    r.chars(f.customerName);
    f.fundsTime = r.i32();
    // Each array is read into in place through a span over its storage, filling all of its bytes.
    r.bytes(std::span<std::uint8_t>(f.reserved219));
    r.bytes(std::span<std::uint8_t>(f.tradingCodes));
    r.bytes(std::span<std::uint8_t>(f.reserved228));
    r.bytes(std::span<std::uint8_t>(f.reserved231));
    return f;
}

}  // namespace lq
