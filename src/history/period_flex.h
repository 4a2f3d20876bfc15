#pragma once
// "PeriodFlex" in wyClient.cfg ("Setup"): the user's custom minutes, days and seconds.

#include <string>

namespace lq {

class Profile;

struct PeriodFlex {
    int minutes = 10;
    int days = 15;
    int seconds = 30;
    friend bool operator==(const PeriodFlex&, const PeriodFlex&) = default;
};

class PeriodFlexSetting {
public:
    static constexpr int kMinMinutes = 2, kMaxMinutes = 1439;
    static constexpr int kMinDays = 2, kMaxDays = 366;
    static constexpr int kMinSeconds = 2, kMaxSeconds = 120;

    // Reads the key. A value without all three numbers leaves the defaults; a number outside its
    // range falls back to its default (a custom length of 0 would make bars of no length).
    void load(const Profile& wyClient);
    const PeriodFlex& value() const { return m_value; }

    // The dialog "自定义周期设置": false (and nothing changes) outside the accepted range.
    bool setMinutes(int minutes);
    bool setDays(int days);
    bool setSeconds(int seconds);

    // At exit: writes "%d %d %d" only when a value differs from what was read. Empty on success.
    std::string saveIfChanged(Profile& wyClient);

    static constexpr const char* kNote =
        "注意:1.分钟周期如果大于5, 最好为5的倍数。2.自定义周期改变后,图表需重新调入才有效";

private:
    PeriodFlex m_value;
    PeriodFlex m_loaded;
};

}  // namespace lq
