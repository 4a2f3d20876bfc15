#pragma once
// CTechAnalysisTow ("Tow"): the tower chart, one block per bar from the previous block to the
// close. A close beyond the reference block's range in the other direction turns the trend; the
// turning block is drawn in two colours split at the reference range's edge.

#include <cstdint>
#include <functional>
#include <vector>

#include "analysis/tech_analysis_obj.h"
#include "platform/bytes.h"

namespace lq::analysis {

struct TowerBlock {
    static constexpr std::size_t kSize = 13;
    static constexpr std::uint8_t kRising = 0x01;
    static constexpr std::uint8_t kExtended = 0x02;  // extended inside the reference range
    static constexpr std::uint8_t kTurning = 0x80;

    std::int32_t top = 0;        // raw prices
    std::int32_t bottom = 0;
    std::int32_t reference = 0;  // a bar index, or a turning block's colour-change price
    std::uint8_t flags = 0;

    bool rising() const { return flags & kRising; }
    bool turning() const { return flags & kTurning; }
    void encode(ByteWriter& w) const;
    friend bool operator==(const TowerBlock&, const TowerBlock&) = default;
};

class CTechAnalysisTow : public CTechAnalysisObj {
public:
    using Log = std::function<void(std::string_view)>;
    explicit CTechAnalysisTow(Log log = {});

    std::string_view runtimeClass() const override { return "CTechAnalysisTow"; }
    void releaseAll() override;
    void resize(int barCount) override;
    ScaleRange scaleRange(int from, int to, const ScaleOptions& options) override;
    void calculate(const ChartData& data, int from, int to) override;
    void draw(DrawContext& dc) const override;

    const std::vector<TowerBlock>& blocks() const { return m_blocks; }

private:
    std::vector<TowerBlock> m_blocks;
    Log m_log;
};

}  // namespace lq::analysis
