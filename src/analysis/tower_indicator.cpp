/*
 * Builds the tower chart from bar closes, one TowerBlock per bar, each derived from the block
 * before it and from a reference block whose range decides whether the trend goes on or turns.
 * calculate walks the bars in order and reads blocks already stored for earlier bars, so a
 * recalculation from a later bar relies on those staying valid. scaleRange and draw only read
 * m_blocks, dividing the stored integer prices by the price unit. A turning block keeps its
 * colour-change price in reference; any other block keeps the bar index of its reference block.
 */
#include "analysis/tower_indicator.h"

#include <algorithm>

namespace lq::analysis {

// Writes the fields in declaration order, 4+4+4+1 bytes, which is the 13 of TowerBlock::kSize.
void TowerBlock::encode(ByteWriter& w) const {
    w.i32(top);
    w.i32(bottom);
    w.i32(reference);
    w.u8(flags);
}

CTechAnalysisTow::CTechAnalysisTow(Log log) : m_log(std::move(log)) { m_name = "Tow"; }

void CTechAnalysisTow::releaseAll() {
    CTechAnalysisObj::releaseAll();
    m_blocks.clear();
}

void CTechAnalysisTow::resize(int barCount) {
    CTechAnalysisObj::resize(barCount);
    // A negative count is clamped to zero for both the block vector and m_barCount.
    m_blocks.resize(static_cast<std::size_t>(std::max(barCount, 0)));
    m_barCount = std::max(barCount, 0);
}

void CTechAnalysisTow::calculate(const ChartData& data, int from, int to) {
    const auto& bars = data.own.bars;
    const int n = static_cast<int>(bars.size());
    if (from < 0 || from >= to || to > n) return;
    // Sizes m_blocks to the whole series, so every index below n used further down exists;
    // std::vector keeps the earlier entries.
    if (m_barCount != n) resize(n);
    for (int i = from; i < to; ++i) {
        const auto& bar = bars[static_cast<std::size_t>(i)];
        TowerBlock& b = m_blocks[static_cast<std::size_t>(i)];
        // The first bar has no previous block: a falling bar gives a falling block from open down
        // to close, any other bar a rising, extended one from close down to open.
        if (i == 0) {
            if (bar.close < bar.open) b = {bar.open, bar.close, 0, 0};
            else b = {bar.close, bar.open, 0, TowerBlock::kRising | TowerBlock::kExtended};
            continue;
        }
        const TowerBlock& p = m_blocks[static_cast<std::size_t>(i - 1)];
        // A turning block's reference holds a price, not a bar, so the turning block itself at bar
        // i-1 serves as the reference.
        const int refBar = p.turning() ? i - 1 : p.reference;
        // A reference outside the bars stops the pass and leaves this block and every later one as
        // they were.
        if (refBar < 0 || refBar >= n) {
            if (m_log) m_log("CTechAnalysisTow TOW_Rev Error!");
            return;
        }
        const TowerBlock& r = m_blocks[static_cast<std::size_t>(refBar)];
        std::int32_t low = r.bottom;
        std::int32_t high = r.top;
        // For a turning reference only the part past its colour-change price counts: if it rose,
        // the range runs from that price up to its top; if it fell, from its bottom up to that
        // price.
        if (r.turning()) {
            if (r.rising()) low = r.reference;
            else high = r.reference;
        }
        const std::int32_t close = bar.close;
        TowerBlock nb;
        // Breaking above the reference range gives a rising block from the previous block's top
        // (if it rose) or bottom (if not) up to the close; against a falling reference it turns at
        // the old high, otherwise this bar becomes the next reference.
        if (close > high) {
            nb.flags = TowerBlock::kRising | TowerBlock::kExtended;
            nb.top = close;
            nb.bottom = p.rising() ? p.top : p.bottom;
            if (!r.rising()) {
                nb.reference = high;
                nb.flags |= TowerBlock::kTurning;
            } else {
                nb.reference = i;
            }
        } else if (close < low) {
            nb.flags = 0;
            nb.top = p.rising() ? p.top : p.bottom;
            nb.bottom = close;
            if (r.rising()) {
                nb.reference = low;
                nb.flags |= TowerBlock::kTurning;
            } else {
                nb.reference = i;
            }
        } else {
            // Inside the reference range the direction and reference carry over; only the span
            // changes, and kExtended is set in just the two cases where the close becomes the top.
            nb.flags = p.flags & static_cast<std::uint8_t>(~(TowerBlock::kExtended | TowerBlock::kTurning));
            nb.reference = p.turning() ? i - 1 : p.reference;
            const bool pExt = p.flags & TowerBlock::kExtended;
            if (close > p.top) {
                nb.top = close;
                nb.bottom = (p.rising() || pExt) ? p.top : p.bottom;
                nb.flags |= TowerBlock::kExtended;
            } else if (close < p.bottom) {
                nb.top = (p.rising() && pExt) ? p.top : p.bottom;
                nb.bottom = close;
            } else if (pExt) {
                nb.top = p.top;
                nb.bottom = close;
            } else {
                nb.top = close;
                nb.bottom = p.bottom;
                nb.flags |= TowerBlock::kExtended;
            }
        }
        b = nb;
    }
}

ScaleRange CTechAnalysisTow::scaleRange(int from, int to, const ScaleOptions& options) {
    // With options.reset the range starts empty, otherwise it widens the caller's start range; a
    // zero price unit counts as 1.
    ScaleRange r = options.reset ? ScaleRange{} : options.start;
    const double unit = options.priceUnit != 0 ? options.priceUnit : 1;
    for (int i = std::max(from, 0); i < std::min<int>(to, m_barCount); ++i) {
        r.include(static_cast<float>(m_blocks[static_cast<std::size_t>(i)].top / unit));
        r.include(static_cast<float>(m_blocks[static_cast<std::size_t>(i)].bottom / unit));
    }
    // Kept in m_range as well as returned.
    m_range = r;
    return r;
}

void CTechAnalysisTow::draw(DrawContext& dc) const {
    // One pixel narrower than half a bar, but at least 1, so neighbouring blocks keep a gap.
    const int half = std::max(1, static_cast<int>(dc.barWidth / 2) - 1);
    for (int i = std::max(dc.firstBar, 0); i < std::min(dc.endBar, m_barCount); ++i) {
        const auto& b = m_blocks[static_cast<std::size_t>(i)];
        const int x = dc.x(i);
        // Block prices are stored integers like the bars'; the scale is in prices.
        const double unit = dc.priceUnit > 0 ? dc.priceUnit : 1;
        const auto block = [&](double top, double bottom, bool up) {
            top /= unit;
            bottom /= unit;
            // Rising parts are outlines in colour 55 filled with the background; falling parts are
            // solid colour 56.
            const Color c = dc.colour(up ? 55 : 56);
            dc.canvas.setPen(Pen{c});
            dc.canvas.setBrush(up ? dc.colour(kSchemeBackground) : c);
            dc.canvas.rect(Rect{x - half, dc.y(top), x + half, dc.y(bottom)});
        };
        // A turning block is drawn as two rectangles meeting at its reference price: the part
        // above it in the colour of the block's own direction, the part below in the other.
        if (b.turning()) {
            block(b.top, b.reference, b.rising());
            block(b.reference, b.bottom, !b.rising());
        } else {
            block(b.top, b.bottom, b.rising());
        }
    }
}

}  // namespace lq::analysis
