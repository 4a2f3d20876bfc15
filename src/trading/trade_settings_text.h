#pragma once
// The texts of the trade settings sheet ("基本" page): the label of every switch byte of
// TaBaseCfg.dat and of the numeric settings, in GBK, so the dialog and the command line show the
// same words.

#include <cstddef>
#include <string>

namespace lq {

// Label of switch byte 0-26 (empty out of range).
std::string tradeSwitchLabel(std::size_t byte);
// "风险度算法" choices (0, 1) and the "下单后光标停留位置" choices (0-7).
std::string riskAlgorithmText(int value);
std::string orderFocusText(int value);

}  // namespace lq
