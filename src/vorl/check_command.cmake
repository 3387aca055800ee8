# What src/vorl/CMakeLists.txt needs for `vorl check` (include this file from
# it, or copy the lines): the command's source in the vorl program and the
# checker library.
target_sources(vorl PRIVATE ${CMAKE_CURRENT_LIST_DIR}/check_command.cpp)
target_link_libraries(vorl PRIVATE pattern_check)
target_include_directories(vorl PRIVATE ${VORL_SRC_DIR})
