# `vorl show`: src/vorl/CMakeLists.txt includes this file after it defines
# vorl_scan (the show command turns binaries into graphs the way the scan
# does) and links the library into the program:
#   include(${CMAKE_CURRENT_SOURCE_DIR}/show_command.cmake)
#   target_link_libraries(vorl PRIVATE vorl_show)
# The render tests include it too; the guard keeps one definition.
if(NOT TARGET vorl_show AND TARGET vorl_scan)
  add_library(vorl_show STATIC ${CMAKE_CURRENT_LIST_DIR}/show_command.cpp)
  target_include_directories(vorl_show PUBLIC ${VORL_SRC_DIR})
  target_link_libraries(vorl_show PUBLIC render vorl_scan Traversal dotparser base)
endif()
