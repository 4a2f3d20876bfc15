#pragma once
// UTF-8 and GBK text of the headless models as a Qt string: one definition for every window
// (several of them are compiled in one unit).
#include <QString>

#include <string_view>

#include "platform/gbk.h"

namespace lq {

inline QString q(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }
// GBK text of the stores and the protocols.
inline QString fromGbk(std::string_view gbk) { return q(gbkToUtf8(gbk)); }

}  // namespace lq
