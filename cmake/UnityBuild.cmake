# Sources kept out of the unity batches (each is compiled alone), after every target is defined.
# A source is listed here when it defines a file-local helper under the same name as another
# source of its target (the same name in two anonymous namespaces clashes once both are in one
# batch) and renaming it would reach into code being reworked; elsewhere such helpers are renamed.
if(NOT CMAKE_UNITY_BUILD)
  return()
endif()
function(luqiao_unity_skip target)
  if(TARGET ${target})
    set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endfunction()
# struct Side (trade_figures.cpp)
luqiao_unity_skip(lq_trading src/trading/local_estimate.cpp)
# The fixtures' kCode, kSeed, kFriday10, busySecond and kPassword
luqiao_unity_skip(e2e_test tests/e2e/trade_gateway_e2e_test.cpp tests/e2e/trade_group_e2e_test.cpp)
# const float M, the missing value of the tables (evaluator_test.cpp)
luqiao_unity_skip(analysis_test tests/analysis/indicators_test.cpp)
# Every sub-command names itself kName and describes itself in kUsage.
if(TARGET lq_cli_commands)
  set_target_properties(lq_cli_commands PROPERTIES UNITY_BUILD OFF)
endif()
