# `vorl show`: included by src/vorl/CMakeLists.txt (and by the render tests),
# which link the library below into the vorl program:
#   include(${CMAKE_CURRENT_SOURCE_DIR}/show_command.cmake)
#   target_link_libraries(vorl PRIVATE vorl_show)
if(NOT TARGET vorl_show)
  add_library(vorl_show STATIC ${CMAKE_CURRENT_LIST_DIR}/show_command.cpp)
  target_include_directories(vorl_show PUBLIC ${VORL_SRC_DIR})
  target_link_libraries(vorl_show PUBLIC render Traversal dotparser base)
endif()
